/*
 * Overlays the default remote settings with those variables that the lookup finds.
 */
#include "remote/settings.h"


namespace quorvel {

RemoteSettings RemoteSettings::from_variables(const std::function<const char*(const char*)>& lookup) {
    RemoteSettings s;
    // An empty value is kept here; for the two below it leaves the default.
    if (const char* v = lookup("QUORVEL_SSH_CONFIG")) s.ssh_config = v;
    if (const char* v = lookup("QUORVEL_S3_ENDPOINT"); v && *v) s.s3_endpoint = v;
    if (const char* v = lookup("QUORVEL_CA_BUNDLE"); v && *v) s.ca_bundle = v;
    return s;
}

}  // namespace quorvel
