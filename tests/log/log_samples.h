// Sample lines of the log formats the engine knows, as the servers write them.
#pragma once

#include <string>

namespace quorvel::test {

// Holds single log lines without a trailing break as fixed strings, and `inline` lets several
// sources include them while sharing one object each. The raw literals use the delimiter L because
// text such as `Linux)"` would end a plain raw string early.
inline const std::string kCombinedLine =
    R"L(203.0.113.7 - frank [10/Oct/2000:13:55:36 -0700] "GET /index.html HTTP/1.1" 200 2326 "http://example.com/start" "Mozilla/5.0 (X11; Linux)")L";
// The byte count is "-" instead of a number, so a numeric parse of the last field finds no digits.
inline const std::string kCommonLine = R"L(203.0.113.8 - - [10/Oct/2000:13:55:37 +0000] "POST /api HTTP/1.0" 404 -)L";
inline const std::string kVhostLine =
    R"L(example.com 203.0.113.7 - - [10/Oct/2000:13:55:36 -0700] "GET / HTTP/1.1" 200 12 "-" "curl/8.0")L";

// The time is the second field, after the scheme, and another time follows near the end.
inline const std::string kAlbLine =
    R"L(http 2018-07-02T22:23:00.186641Z app/my-loadbalancer/50dc6c495c0c9188 192.168.131.39:2817 10.0.0.1:80 0.000 0.001 0.000 200 200 34 366 "GET http://www.example.com:80/ HTTP/1.1" "curl/7.46.0" - - arn:aws:elasticloadbalancing:us-east-2:123456789012:targetgroup/my-targets/73e2d6bc24d8a067 "Root=1-58337262-36d228ad5d99923122bbe354" "-" "-" 0 2018-07-02T22:22:48.364000Z "forward" "-" "-" "10.0.0.1:80" "200" "-" "-" TID_1234)L";
inline const std::string kElbLine =
    R"L(2015-05-13T23:39:43.945958Z my-loadbalancer 192.168.131.39:2817 10.0.0.1:80 0.000073 0.001048 0.000057 200 200 0 29 "GET http://www.example.com:80/ HTTP/1.1" "curl/7.38.0" - -)L";

inline const std::string kIisHeader =
    "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip cs(User-Agent) sc-status "
    "sc-substatus sc-win32-status time-taken";
// Its 14 space-separated values pair by position with the 14 names in kIisHeader, with "-" holding
// the place of an empty one.
inline const std::string kIisLine = "2024-01-15 10:00:00 10.0.0.1 GET /index.htm - 80 - 192.168.1.5 Mozilla/5.0 200 0 0 15";

// The one-digit day is padded with a second space, so splitting on single spaces yields an empty
// field.
inline const std::string kSyslogLine = "Jan  5 10:00:00 myhost sshd[42]: Accepted password for bob";
inline const std::string kSyslogPriLine = "<34>Oct 11 22:14:15 mymachine su: 'su root' failed for lonvick";
// The literal is split after \xBF because the A of "An" is a hex digit and would extend the
// escape.
inline const std::string kRfc5424Line =
    "<165>1 2003-10-11T22:14:15.003Z mymachine.example.com evntslog - ID47 [exampleSDID@32473 iut=\"3\" "
    "eventSource=\"App]lication\" eventID=\"1011\"] \xEF\xBB\xBF" "An application event log entry";

}  // namespace quorvel::test
