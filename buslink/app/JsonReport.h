#pragma once

// buslink-tool's machine-readable output: one JSON object a line, for jq and scripts. Texts on
// the line are strings of one character per byte (U+0000 to U+00FF), as on D-Bus.

#include "ToolOptions.h"

#include <QByteArray>
#include <QJsonObject>
#include <buslink/clsZelbusControl.h>

namespace tool {

QString lineText(const QByteArray &bytes);

// {"step":"enquire","text":...,"error":0,"errorText":...,"reply":...,"items":[{"label","value"}]}
QByteArray stepReport(buslink::clsZelbusControl &bus, const Step &step, const QByteArray &reply);
// {"step":"open","error":...,"errorText":...}: the port did not open.
QByteArray openReport(buslink::erTypes error, const QString &why);
QByteArray compact(const QJsonObject &object);

} // namespace tool
