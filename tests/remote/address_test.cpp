#include "remote/address.h"

#include <gtest/gtest.h>

#include <utility>

namespace quorvel {
namespace {

struct AddressCase {
    const char* text;
    // Expected: "none", "web URL" or "ssh TARGET|PATH|PORT" (PORT empty when absent).
    std::string expected;
};

std::string describe(const std::optional<RemoteAddress>& a) {
    if (!a) return "none";
    if (const auto* w = a->web()) return "web " + w->url;
    const auto* s = a->ssh();
    return "ssh " + s->target + "|" + s->path + "|" + (s->port ? std::to_string(*s->port) : "");
}

TEST(RemoteAddress, FormsAndRefusals) {
    const AddressCase cases[] = {
        {"user@server:/var/log/app.log", "ssh user@server|/var/log/app.log|"},
        {"ssh://user@server:2222/path", "ssh user@server|/path|2222"},
        {"sftp://user@server:2222/path", "ssh user@server|/path|2222"},
        {"ssh://server/~/logs/app.log", "ssh server|~/logs/app.log|"},
        {"ssh://server//data/x", "ssh server|//data/x|"},
        {"ssh://server:99999/x", "ssh server|/x|"},
        {"ssh://server/", "none"},
        {"ssh://server", "none"},
        {"ssh:///x", "none"},
        {"ssh://:22/x", "none"},
        {"user@server:logs/app.log", "ssh user@server|logs/app.log|"},
        {"user@server:~/app.log", "ssh user@server|~/app.log|"},
        {"user@server:/a:b", "ssh user@server|/a:b|"},
        {"a@b@server:/x", "ssh a@b@server|/x|"},
        {"server:/var/log/app.log", "none"},
        {"@server:/x", "none"},
        {"user@:/x", "none"},
        {"user@server:", "none"},
        {"dir/user@server:/x", "none"},
        {"my user@server:/x", "none"},
        {"C:\\logs\\app.log", "none"},
        {"\\\\server\\share\\app.log", "none"},
        {"/var/log/app.log", "none"},
        {"app.log", "none"},
        {"", "none"},
        {"  \t ", "none"},
        {"  https://example.org/a.log \n", "web https://example.org/a.log"},
        {"\xC2\xA0http://h/x\xE2\x80\x83", "web http://h/x"},
        {"HTTPS://example.org/a.log", "none"},
        {"http://", "web http://"},
        {"s3://bucket/key", "web https://bucket.s3.amazonaws.com/key"},
        {"s3://bucket/dir/file.log", "web https://bucket.s3.amazonaws.com/dir/file.log"},
        {"s3://bucket", "none"},
        {"s3://bucket/", "none"},
        {"s3:///key", "none"},
        // ssh would read these targets as its own options, or hand them to a shell.
        {"-oProxyCommand=touch@h:/x", "none"},
        {"user@-oProxyCommand=x:/p", "none"},
        {"ssh://-oProxyCommand=x/p", "none"},
        {"ssh://-p/x", "none"},
        {"ssh://us;er@h/x", "none"},
        {"ssh://u$(id)@h/x", "none"},
        {"ssh://u`id`@h/x", "none"},
        {"ssh://ho st/x", "none"},
        // Paths the server's shell could misread.
        {"user@h:/x\ny", "none"},
        {"user@h:/a\\'b", "none"},
        {"user@h:/it's here", "ssh user@h|/it's here|"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe(parse_remote_address(c.text)), c.expected) << "text: " << c.text;
    }
}

TEST(RemoteAddress, ThePasswordIsLeftOutOfTheAddressShown) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://ann:s3cret@logs.example.com/app.log", "https://ann@logs.example.com/app.log"},
        {"http://ann:p@ss:w@rd@h:8080/a?x=1", "http://ann@h:8080/a?x=1"},
        {"http://:pw@h/a", "http://@h/a"},
        {"https://ann@logs.example.com/app.log", "https://ann@logs.example.com/app.log"},
        {"http://h:8080/a@b:c", "http://h:8080/a@b:c"},
        {"http://h/a?u=x:y@z", "http://h/a?u=x:y@z"},
        {"ssh://ann@server:2222/var/log/x", "ssh://ann@server:2222/var/log/x"},
        {"ann@server:/var/log/x", "ann@server:/var/log/x"},
        {"s3://bucket/key", "s3://bucket/key"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(address_without_password(text), shown) << text;
}

TEST(RemoteAddress, S3EndpointIsASetting) {
    EXPECT_EQ(describe(parse_remote_address("s3://b/k", "localhost:8443")), "web https://b.localhost:8443/k");
}

TEST(RemoteAddress, PortZeroAndEdgeOfSixteenBits) {
    EXPECT_EQ(describe(parse_remote_address("ssh://h:65535/x")), "ssh h|/x|65535");
    EXPECT_EQ(describe(parse_remote_address("ssh://h:65536/x")), "ssh h|/x|");
    EXPECT_EQ(describe(parse_remote_address("ssh://server:/x")), "ssh server:|/x|");
    EXPECT_EQ(describe(parse_remote_address("ssh://server:22a/x")), "ssh server:22a|/x|");
}

}  // namespace
}  // namespace quorvel
