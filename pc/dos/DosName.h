#pragma once
// Rules for single DOS path components: which characters a name may hold,
// the case-insensitive comparison DOS names use, and wildcard matching.

#include <string>
#include <string_view>

namespace pc::dos {

// Longest host component we hand on (NAME_MAX on Linux).
inline constexpr size_t MaxComponentBytes = 255;

// True when the component can name a file: not empty, no control characters,
// none of " * ? < > | : and not made of dots alone (except "." and "..",
// which the path parser handles before this).
bool isValidComponent(std::string_view name);

// True when the component holds * or ?.
bool hasWildcards(std::string_view name);

// ASCII case-insensitive equality; bytes 80h and above compare exactly.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// DOS-style wildcard match, case-insensitive: * matches any run of
// characters, ? one character (or none at the end of the name or before a
// dot, so "FILE????.TXT" matches "FILE1.TXT"), "*.*" matches every name,
// also one without a dot, and a trailing dot asks for no extension.
bool matchesWildcard(std::string_view pattern, std::string_view name);

}  // namespace pc::dos
