// Runs a fuzz target over every file of a seed corpus: the plain test that keeps the targets'
// checks in the normal suite, built with the address and undefined-behaviour sanitizers.

#include <QDir>
#include <QFile>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv)
{
    const QString dir =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(BUSLINK_FUZZ_CORPUS);
    const QFileInfoList files = QDir(dir).entryInfoList(QDir::Files, QDir::Name);
    if (files.isEmpty()) {
        std::fprintf(stderr, "no seeds in %s\n", qPrintable(dir));
        return 1;
    }
    for (const QFileInfo &info : files) {
        QFile f(info.filePath());
        if (!f.open(QIODevice::ReadOnly)) return 1;
        const QByteArray bytes = f.readAll();
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.constData()),
                               size_t(bytes.size()));
    }
    // Also the empty input, which no corpus file holds.
    LLVMFuzzerTestOneInput(nullptr, 0);
    std::printf("replayed %lld seeds\n", static_cast<long long>(files.size()));
    return 0;
}
