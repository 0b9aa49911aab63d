#include "operations/processfigures.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <ctime>
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

QByteArray readProcFile(const char* path) {
    QFile file(QString::fromLatin1(path));
    // Files in /proc report no size, so they are read to their end in one go.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    return file.readAll();
}

double seconds(const timespec& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

// When the system booted, from two clocks rather than /proc/stat, which a sandboxed service
// may not see.
double bootTimeSeconds() {
    timespec now{};
    timespec sinceBoot{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    ::clock_gettime(CLOCK_BOOTTIME, &sinceBoot);
    return seconds(now) - seconds(sinceBoot);
}

qint64 countOpenDescriptors() {
    DIR* directory = ::opendir("/proc/self/fd");
    if (!directory)
        return -1;
    qint64 count = 0;
    while (const dirent* entry = ::readdir(directory))
        if (entry->d_name[0] != '.')
            ++count;
    ::closedir(directory);
    return count - 1; // the listing's own descriptor
}

void readStat(ProcessFigures& figures) {
    // The command name in brackets may hold spaces; the fields after it are plain numbers,
    // numbered here from the process state (field 3 in proc(5)).
    const QByteArray stat = readProcFile("/proc/self/stat");
    const qsizetype nameEnd = stat.lastIndexOf(')');
    if (nameEnd < 0)
        return;
    const QList<QByteArray> fields = stat.mid(nameEnd + 2).split(' ');
    const auto field = [&fields](int number) { return fields.value(number - 3).toLongLong(); };
    if (fields.size() < 22)
        return;
    const double ticksPerSecond = static_cast<double>(::sysconf(_SC_CLK_TCK));
    figures.cpuSeconds = static_cast<double>(field(14) + field(15)) / ticksPerSecond;
    figures.startTimeSeconds = bootTimeSeconds() + static_cast<double>(field(22)) / ticksPerSecond;
    figures.virtualMemoryBytes = field(23);
    figures.residentMemoryBytes = field(24) * ::sysconf(_SC_PAGESIZE);
}

} // namespace

ProcessFigures readProcessFigures() {
    ProcessFigures figures;
    readStat(figures);
    figures.openFileDescriptors = countOpenDescriptors();
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0)
        figures.maxFileDescriptors = static_cast<qint64>(limit.rlim_cur);
    return figures;
}
