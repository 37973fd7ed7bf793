#include "platform/text/url/url.hpp"
#include "platform/text/url/url_errors.hpp"

#include <unicode/uidna.h>

#include <memory>

namespace lumenfold::text {

namespace {

struct IdnaCloser {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// UTS #46 with CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength off, CheckBidi and
// CheckJoiners on, nontransitional. The ICU object is immutable after opening and safe to share
// between threads.
const UIDNA* url_idna() {
    static const std::unique_ptr<UIDNA, IdnaCloser> idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* opened = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                        &status);
        if (U_FAILURE(status)) opened = nullptr;
        return std::unique_ptr<UIDNA, IdnaCloser>(opened);
    }();
    return idna.get();
}

// ICU reports these even when the options that ask for them are off: they belong to
// CheckHyphens and VerifyDnsLength, which the URL parser does not use.
constexpr uint32_t IGNORED_ERRORS = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                    UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                    UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// ASCII text with no "xn--" label gives the same answer from UTS #46 as from lower-casing it,
// which lets the common host skip ICU entirely.
bool has_ascii_fast_path(std::string_view domain) {
    bool label_start = true;
    for (size_t i = 0; i < domain.size(); ++i) {
        const auto c = static_cast<unsigned char>(domain[i]);
        if (c >= 0x80) return false;
        if (label_start && i + 4 <= domain.size() && ascii_lower(domain[i]) == 'x' &&
            ascii_lower(domain[i + 1]) == 'n' && domain[i + 2] == '-' && domain[i + 3] == '-') {
            return false;
        }
        label_start = c == '.';
    }
    return true;
}

} // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
    if (domain.empty()) return fail(std::string(url_errors::INVALID_IDN));
    if (has_ascii_fast_path(domain)) {
        std::string out(domain);
        for (char& c : out) c = ascii_lower(c);
        return out;
    }
    const UIDNA* idna = url_idna();
    if (idna == nullptr) return fail(std::string(url_errors::INVALID_IDN));

    std::string out(domain.size() * 2 + 16, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                            static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        info = UIDNA_INFO_INITIALIZER;
        out.resize(static_cast<size_t>(length));
        length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                        static_cast<int32_t>(out.size()), &info, &status);
    }
    if (U_FAILURE(status) || (info.errors & ~IGNORED_ERRORS) != 0 || length <= 0) {
        return fail(std::string(url_errors::INVALID_IDN));
    }
    out.resize(static_cast<size_t>(length));
    return out;
}

} // namespace lumenfold::text
