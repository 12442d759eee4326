// Desktop notifications over the session D-Bus (org.freedesktop.Notifications): the alerts'
// balloon with its title, body and optional sound, the click on it, and the warning beep. The
// first notification of the process starts the thread `notify-icon`, which alone uses the bus
// connection: it sends the notifications handed to it, receives the server's signals and runs
// the click handler there. Texts travel as valid
// UTF-8 cut at character boundaries (63 UTF-16 code units of title, 255 of body), since the bus
// refuses a message with broken UTF-8.
//
// A capture mode records notifications and beeps instead of showing and sounding them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::platform {

inline constexpr std::size_t kNotificationTitleUnits = 63;
inline constexpr std::size_t kNotificationBodyUnits = 255;

struct Notification {
    std::string title;
    std::string body;
    bool sound = false;
    friend bool operator==(const Notification&, const Notification&) = default;
};

// Shows one notification; true when the notification server took it. When capturing, records
// it and answers true.
bool show_notification(std::string_view title, std::string_view body, bool sound);
// The warning beep (through the bell set by set_beep_sound); when capturing, records a
// notification with empty texts and sound on.
void beep();
// The window layer's bell; nothing sounds until one is set.
void set_beep_sound(std::function<void()> bell);

void capture_notifications();
std::vector<Notification> captured_notifications();

// Runs on the `notify-icon` thread when the user clicks a notification this process showed.
// The first handler stays for the life of the process; later ones are dropped.
void set_notification_click_handler(std::function<void()> handler);
// Takes back the last notification shown, if it is still on screen.
void withdraw_notification();

// Valid UTF-8 of at most `units` UTF-16 code units, never cutting a character; invalid bytes
// become U+FFFD.
std::string cut_to_utf16_units(std::string_view text, std::size_t units);

}  // namespace quorvel::platform
