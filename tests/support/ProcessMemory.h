// Reading a process's memory figures from /proc, for the tests and benchmarks that bound
// what a large download or file cipher keeps resident.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace ProcessMemory {

// A field of /proc/<process>/status in KiB ("VmHWM:" the peak resident set, "VmRSS:" the
// present one); -1 when it cannot be read.
inline qint64 StatusKiB(const QByteArray& field, const QString& process = QStringLiteral("self"))
{
    QFile f(QStringLiteral("/proc/%1/status").arg(process));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Lets the next peak reading of this process start from its present resident set.
inline bool ResetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

} // namespace ProcessMemory
