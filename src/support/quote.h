#pragma once

#include <string>
#include <string_view>

// Double-quoted, escaped form of text, so that no two inputs quote alike.
// Printable UTF-8 stands as it is; everything else becomes a backslash escape.
std::string quote(std::string_view text);
