#pragma once
// What the built-in pages share: one look, one way of following the event
// stream (with its own reconnecting), one fade and the sample data of
// "?test". Each page adds its own markup, style and script.
#include <string>
#include <string_view>

namespace kv::live_page {

// A whole page: the shared style before the page's own, the shared markup
// (safe-area frame, connection mark) after its body, the shared script
// before its own.
std::string Compose(std::string_view title, std::string_view style, std::string_view body, std::string_view script);

}  // namespace kv::live_page
