// Writes what the lab page draws the panel from, made by the window's own renderer: the same
// layout, dot font and pictures that the web front end serves, as files beside the page (a
// static page cannot ask the panel for them). Run at build time under QT_QPA_PLATFORM=offscreen.

#include "WebAssets.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

namespace {

// The densities the page chooses from: plain screens and high-density ones.
constexpr int Densities[] = {1, 2};

bool write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush()) return true;
    std::fprintf(stderr, "remotepanel-lab-art: cannot write %s: %s\n", qPrintable(path),
                 qPrintable(f.errorString()));
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: remotepanel-lab-art FOLDER\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(QStringLiteral("art"))) {
        std::fprintf(stderr, "remotepanel-lab-art: cannot make %s/art\n", argv[1]);
        return 1;
    }
    const QByteArray layout = remotepanel::web::layoutJson();
    if (!write(out.filePath(QStringLiteral("layout.json")), layout)) return 1;
    const QJsonArray pieces = QJsonDocument::fromJson(layout).object().value(u"pieces").toArray();
    for (int dpr : Densities) {
        if (!write(out.filePath(QStringLiteral("lcd-%1.json").arg(dpr)), remotepanel::web::lcdJson(dpr)))
            return 1;
        for (const QJsonValue &piece : pieces) {
            const QString name = piece.toObject().value(u"name").toString();
            const auto png = remotepanel::web::artPng(name, dpr);
            if (!png) {
                std::fprintf(stderr, "remotepanel-lab-art: no picture %s\n", qPrintable(name));
                return 1;
            }
            if (!write(out.filePath(QStringLiteral("art/%1-%2.png").arg(name).arg(dpr)), *png)) return 1;
        }
    }
    return 0;
}
