// Shared internals of the layer.
#pragma once

#include <string>
#include <string_view>

#include "wincompat/types.h"

namespace wc_detail {

// Decodes bytes of a code page into UTF-16. strict: an invalid sequence fails;
// otherwise it becomes the code page's replacement character. `unsupported`
// tells a failure because the code page is unknown.
bool Decode(UINT codePage, std::string_view in, bool strict, std::u16string& out, bool& unsupported);
// Encodes UTF-16 into a code page. strict: an unpaired surrogate or a
// character the code page lacks fails; otherwise it becomes `defaultChar`
// (UTF-8: U+FFFD) and usedDefault is set.
bool Encode(UINT codePage, std::u16string_view in, bool strict, std::string_view defaultChar, bool& usedDefault,
            std::string& out, bool& unsupported);
bool IsSupportedCodePage(UINT codePage);

// The user's locale name: LC_ALL, else LC_CTYPE, else LANG (may be empty).
std::string UserLocaleName();

}  // namespace wc_detail
