#pragma once

// The four settings of a serial line as BaudRate, Parity, DataBits and StopBits read and put
// them: indices into one table of texts, one column per field of a settings text ("9600,N,8,1").
// The rows a column does not use hold empty texts, which an empty field matches. A pure value.

#include <QString>
#include <buslink/enums.h>

namespace buslink {

struct LineIndices
{
    static constexpr int Rows = 14;
    enum Column { Baud, Parity, DataBits, StopBits };

    bdTypes baudRate = bd_9600;
    paTypes parity = pa_None;
    dbTypes dataBits = db_8;
    sbTypes stopBits = sb_1;

    // The text in a row of a column; empty where the column has no such row.
    static QString cell(int row, Column column);
    // Takes each of the first four fields (any case) that some row of its column holds, the last
    // such row; a field that none holds leaves its index as it is.
    void readFrom(const QString &text);
    // The settings text of the four rows.
    QString text() const;
};

} // namespace buslink
