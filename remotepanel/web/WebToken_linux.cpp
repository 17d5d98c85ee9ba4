// The token lives in the panel's settings file, which then must not be readable by others.

#include "StoredSettings.h"
#include "WebAccess.h"

#include <QFile>
#include <sys/stat.h>

namespace remotepanel::web {

namespace {

const QString TokenKey = QStringLiteral("Web Token");

bool wellFormed(const QByteArray &token)
{
    if (token.size() < 16 || token.size() > 64) return false;
    for (char c : token)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
    return true;
}

} // namespace

QByteArray storedToken(QString *why)
{
    const QString path = StoredSettings::filePath();
    const QByteArray name = QFile::encodeName(path);
    // Before the token goes in: the file keeps its mode when it is replaced.
    struct stat st = {};
    if (::stat(name.constData(), &st) == 0 && (st.st_mode & 077))
        ::chmod(name.constData(), st.st_mode & 0700);

    const QByteArray stored = StoredSettings::GetSetting(StoredSettings::SettingsApp,
                                                         StoredSettings::SettingsSection,
                                                         TokenKey, {})
                                  .toLatin1();
    if (wellFormed(stored)) return stored;

    const QByteArray token = newToken();
    const mode_t old = ::umask(077); // a new settings file is made for its owner only
    const QString problem = StoredSettings::SaveSetting(
        StoredSettings::SettingsApp, StoredSettings::SettingsSection, TokenKey,
        QString::fromLatin1(token));
    ::umask(old);
    if (!problem.isEmpty()) {
        if (why) *why = problem;
        return {};
    }
    return token;
}

} // namespace remotepanel::web
