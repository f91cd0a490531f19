// The Syslog sink: datagrams to the system logger's socket, stamped as the
// system logger expects.
//
// The stamp is the local time of the line. The zone's offset is looked up
// again (localtime_r) once the clock's minute has changed since the last
// look, so a change to summer or winter time, which falls on a minute, is
// followed from its first line on. Only the process that made the sink
// looks: a forked child keeps its parent's offset until it execs, since the
// C library's lock of the zone may be held for good there by a thread the
// child does not have.
#include "log/Logger.hpp"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>
#include <utility>

namespace orvex::log {

namespace {

// The civil date of a day count since 1970-01-01 (proleptic Gregorian).
void civilFromDays(long long days, int &year, unsigned &month, unsigned &day) {
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int>(static_cast<long long>(yearOfEra) + era * 400 + (month <= 2));
}

// The local zone's offset from UTC in seconds at the time now.
long offsetAt(time_t now) {
    tm local{};
    return ::localtime_r(&now, &local) ? local.tm_gmtoff : 0;
}

// "Mmm dd hh:mm:ss " of the time now in the zone at offsetS. Computed here,
// not by localtime_r, whose lock a forked child may find held for good.
std::string syslogStamp(time_t now, long offsetS) {
    static constexpr const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const long long local = static_cast<long long>(now) + offsetS;
    long long days = local / 86400;
    long long secs = local % 86400;
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    int year;
    unsigned month, day;
    civilFromDays(days, year, month, day);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%s %2u %02lld:%02lld:%02lld ", kMonths[month - 1], day, secs / 3600,
                  secs / 60 % 60, secs % 60);
    return stamp;
}

std::atomic<WallClockSource> g_wallClock{nullptr};

// The minute of a time, and the zone looked up for it, in one word: the
// minute plus one (0: never looked) above, the offset below.
unsigned long long zoneWord(time_t now, long offsetS) {
    const auto minute = static_cast<uint32_t>(now / 60 + 1);
    return static_cast<unsigned long long>(minute) << 32 | static_cast<uint32_t>(static_cast<int32_t>(offsetS));
}

bool sameMinute(unsigned long long word, time_t now) {
    return static_cast<uint32_t>(word >> 32) == static_cast<uint32_t>(now / 60 + 1);
}

long offsetOf(unsigned long long word) {
    return static_cast<int32_t>(static_cast<uint32_t>(word));
}

} // namespace

void setWallClockSource(WallClockSource source) {
    g_wallClock.store(source);
}

timespec wallClock() {
    if (WallClockSource source = g_wallClock.load())
        return source();
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

Syslog::Syslog(int threshold, std::string prefix, bool colour, std::string ident, int options, int facility,
               std::string socketPath)
    : Logger(threshold, std::move(prefix), colour), m_ident(std::move(ident)),
      m_options(options < 0 ? LOG_PID | LOG_CONS | LOG_NDELAY : options),
      m_facility(facility < 0 ? LOG_LOCAL1 : facility), m_path(std::move(socketPath)), m_maker(::getpid()) {
    const time_t now = wallClock().tv_sec;
    m_zone.store(zoneWord(now, offsetAt(now)), std::memory_order_relaxed);
    if (m_options & LOG_NDELAY) {
        std::lock_guard<SinkLock> lock(m_lock);
        connectLocked();
    }
}

Syslog::~Syslog() {
    uninstall();
    std::lock_guard<SinkLock> lock(m_lock);
    closeLocked();
}

long Syslog::zoneOffset(time_t now) {
    const unsigned long long word = m_zone.load(std::memory_order_relaxed);
    // getpid() only once a minute: a forked child keeps its parent's offset.
    if (sameMinute(word, now) || ::getpid() != m_maker)
        return offsetOf(word);
    const long offsetS = offsetAt(now);
    m_zone.store(zoneWord(now, offsetS), std::memory_order_relaxed);
    return offsetS;
}

std::string Syslog::droppedText(unsigned long long count) {
    return Logger::droppedText(count, "the system logger took nothing more for a while");
}

bool Syslog::connectLocked() {
    if (m_socket >= 0)
        return true;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (m_path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, m_path.c_str(), m_path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return false;
    }
    m_socket = fd;
    return true;
}

void Syslog::closeLocked() {
    if (m_socket >= 0)
        ::close(std::exchange(m_socket, -1));
}

std::string Syslog::datagram(int level, const std::string &line, size_t &textAt) {
    const time_t now = wallClock().tv_sec;
    std::string message =
        "<" + std::to_string((level & LOG_PRIMASK) | m_facility) + ">" + syslogStamp(now, zoneOffset(now));
    textAt = message.size();
    // Without an ident, the program's name (as openlog's).
    message += m_ident.empty() ? program_invocation_short_name : m_ident;
    if (m_options & LOG_PID)
        message += "[" + std::to_string(::getpid()) + "]";
    message += ": ";
    message += line;
    return message;
}

bool Syslog::sendLocked(const std::string &message) {
    // A system logger that restarted refuses the old connection: once more
    // on a new one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!connectLocked())
            return false;
        ssize_t sent;
        do {
            sent = ::send(m_socket, message.data(), message.size(), MSG_NOSIGNAL);
        } while (sent < 0 && errno == EINTR);
        if (sent >= 0)
            return true;
        closeLocked();
    }
    return false;
}

bool Syslog::sayDroppedLocked() {
    const unsigned long long count = m_dropped.load(std::memory_order_relaxed);
    if (count == 0)
        return true;
    size_t textAt = 0;
    if (!sendLocked(datagram(kWarning, composeLine(kWarning, droppedText(count).c_str()), textAt)))
        return false;
    // Lines counted meanwhile by a signal handler stay counted.
    m_dropped.fetch_sub(count, std::memory_order_relaxed);
    return true;
}

void Syslog::print(const std::string &line, int level) {
    // The whole message is made before the lock.
    size_t textAt = 0;
    const std::string message = datagram(level, line, textAt);
    if (const unsigned long long elsewhere = droppedElsewhere())
        m_dropped.fetch_add(elsewhere, std::memory_order_relaxed);

    {
        std::lock_guard<SinkLock> lock(m_lock);
        // Behind a count not yet said, a line waits its turn: it is counted too.
        if (sayDroppedLocked() && sendLocked(message))
            return;
        m_dropped.fetch_add(1, std::memory_order_relaxed);
    }
    if ((m_options & LOG_CONS) == 0)
        return;
    // No system logger: the console, if it takes the line at once.
    const int console = ::open("/dev/console", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (console < 0)
        return;
    [[maybe_unused]] const ssize_t written = ::write(console, message.data() + textAt, message.size() - textAt);
    ::close(console);
}

void Syslog::catchUp() {
    if (const unsigned long long elsewhere = droppedElsewhere())
        m_dropped.fetch_add(elsewhere, std::memory_order_relaxed);
    if (m_dropped.load(std::memory_order_relaxed) == 0)
        return;
    std::lock_guard<SinkLock> lock(m_lock);
    sayDroppedLocked();
}

void Syslog::countDropped() noexcept {
    m_dropped.fetch_add(1, std::memory_order_relaxed);
}

void Syslog::afterForkInChild() {
    m_lock.afterForkInChild();
}

} // namespace orvex::log
