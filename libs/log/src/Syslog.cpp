// The Syslog sink: datagrams to the system logger's socket, stamped as the
// system logger expects.
#include "log/Logger.hpp"

#include <cerrno>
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

// The local zone's offset from UTC in seconds, now.
long zoneOffset() {
    const time_t now = ::time(nullptr);
    tm local{};
    return ::localtime_r(&now, &local) ? local.tm_gmtoff : 0;
}

// "Mmm dd hh:mm:ss " of now in the zone at offsetS. Computed here, not by
// localtime_r, whose lock a forked child may find held for good.
std::string syslogStamp(long offsetS) {
    static constexpr const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long long local = static_cast<long long>(now.tv_sec) + offsetS;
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

} // namespace

Syslog::Syslog(int threshold, std::string prefix, bool colour, std::string ident, int options, int facility,
               std::string socketPath)
    : Logger(threshold, std::move(prefix), colour), m_ident(std::move(ident)),
      m_options(options < 0 ? LOG_PID | LOG_CONS | LOG_NDELAY : options),
      m_facility(facility < 0 ? LOG_LOCAL1 : facility), m_path(std::move(socketPath)), m_zoneOffset(zoneOffset()) {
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

void Syslog::print(const std::string &line, int level) {
    // The whole message is made before the lock.
    std::string message = "<" + std::to_string((level & LOG_PRIMASK) | m_facility) + ">" + syslogStamp(m_zoneOffset);
    const size_t textAt = message.size();
    // Without an ident, the program's name (as openlog's).
    message += m_ident.empty() ? program_invocation_short_name : m_ident;
    if (m_options & LOG_PID)
        message += "[" + std::to_string(::getpid()) + "]";
    message += ": ";
    message += line;

    std::lock_guard<SinkLock> lock(m_lock);
    // A system logger that restarted refuses the old connection: once more
    // on a new one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!connectLocked())
            break;
        ssize_t sent;
        do {
            sent = ::send(m_socket, message.data(), message.size(), MSG_NOSIGNAL);
        } while (sent < 0 && errno == EINTR);
        if (sent >= 0)
            return;
        closeLocked();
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

void Syslog::afterForkInChild() {
    m_lock.afterForkInChild();
}

} // namespace orvex::log
