#pragma once
#include <string>
namespace kv { const std::string& LivePageHtml(); const std::string& LiveBoardHtml(); const std::string& LiveStartHtml(); }
