#include "foundation/json.h"

#include "foundation/app_errors.h"
#include "foundation/file.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace QEL {

JSONObject::~JSONObject() {
    for (uint32_t i = 0; i < m_iNumPairs; ++i) delete m_pPairs[i];
    delete[] m_pPairs;
}

namespace {

// The largest file LoadJSONFile reads, as for the engine's other whole-file loaders.
constexpr std::uint32_t kMaxJSONFileSize = 100000000;

bool IsAsciiText(const char* text) {
    for (; *text; ++text)
        if (static_cast<unsigned char>(*text) >= 0x80) return false;
    return true;
}

// Equal ignoring case, both texts ASCII: only A to Z fold, so bytes compare without decoding.
bool EqualAsciiCaseless(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const auto ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
        if ((ca >= 'A' && ca <= 'Z' ? ca + ('a' - 'A') : ca) !=
            (cb >= 'A' && cb <= 'Z' ? cb + ('a' - 'A') : cb))
            return false;
        if (ca == 0) return true;
    }
}

} // namespace

// Member names are nearly always ASCII, compared byte by byte; others get full case folding.
JSONElement* JSONObject::GetElement(const char* name) const {
    if (!name) return nullptr;
    const bool asciiName = *name != 0 && IsAsciiText(name); // empty texts keep the text class's rule
    for (uint32_t i = 0; i < m_iNumPairs; ++i) {
        const Utf8String& key = m_pPairs[i]->m_sName;
        const bool equal = asciiName && key.IsAscii() ? EqualAsciiCaseless(key.GetText(), name)
                                                      : key.CompareCaseless(name) == 0;
        if (equal) return m_pPairs[i]->m_pElement;
    }
    return nullptr;
}

JSONArray::~JSONArray() {
    for (uint32_t i = 0; i < m_iNumElements; ++i) delete m_pElements[i];
    delete[] m_pElements;
}

JSONElement* JSONArray::GetElement(int index) const {
    if (index < 0 || static_cast<uint32_t>(index) >= m_iNumElements) return nullptr;
    return m_pElements[index];
}

const char* GetJSONTypeName(int type) {
    switch (type) {
    case kJSONUndefined:
        return "Undefined";
    case kJSONObject:
        return "Object";
    case kJSONArray:
        return "Array";
    case kJSONString:
        return "String";
    case kJSONNumber:
        return "Number";
    case kJSONBool:
        return "Bool";
    default:
        return "Unknown";
    }
}

namespace {

// Everything under construction is owned by unique_ptr, so that a report that throws (error mode
// 2) frees the partial tree as it unwinds. A failing parser returns -1 after reporting.
using ElementPtr = std::unique_ptr<JSONElement>;

bool IsSpace(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int Fail(const char* message) {
    ReportError(message);
    return -1;
}

float NarrowToFloat(double value) {
    // Out-of-range doubles become infinities instead of undefined conversions.
    if (value > FLT_MAX) return HUGE_VALF;
    if (value < -FLT_MAX) return -HUGE_VALF;
    return static_cast<float>(value);
}

class Parser {
public:
    // The text of a quoted string or name starting after its opening quote; returns the characters
    // consumed including the closing quote.
    int ParseQuoted(const char* s, Utf8String& out) {
        int j = 0;
        bool escaped = false;
        for (;;) {
            char c = s[j];
            if (c == 0) return Fail("Invalid JSON, unexpected end of string");
            if (c == '\\') {
                if (s[j + 1] == 0) return Fail("Invalid JSON, unexpected end of string");
                escaped = true;
                j += 2;
                continue;
            }
            if (c == '"') break;
            ++j;
        }
        out.AssignN(s, static_cast<unsigned>(j));
        // Without a backslash unescaping changes nothing.
        if (escaped) out.Unescape();
        return j + 1;
    }

    // A number from its first character; returns the characters of its run (the terminator stays).
    int ParseNumber(const char* s, JSONNumber& number) {
        int j = 0;
        bool isInteger = true;
        for (;; ++j) {
            char c = s[j];
            if (c == ' ' || c == '+' || c == '-' || IsDigit(c)) continue;
            if (c == '.' || c == 'e' || c == 'E') {
                isInteger = false;
                continue;
            }
            break;
        }
        char end = s[j];
        if (end == 0) return Fail("Invalid JSON, unexpected end of string");
        if (end != '\n' && end != '\r' && end != ',' && end != ']' && end != '}')
            return Fail("Invalid JSON, unexpected character in number");
        // The run is followed by a character neither conversion accepts, so converting in place
        // reads exactly what atof and atoi would read from a copy of the run. from_chars reads the
        // same longest prefix, correctly rounded, for the plain forms; the C conversions keep
        // what it refuses (a lone sign) and their own results out of range.
        double value = 0.0;
        if (auto r = std::from_chars(s, s + j, value); r.ec != std::errc()) value = std::strtod(s, nullptr);
        number.m_fValue = NarrowToFloat(value);
        if (isInteger) {
            long whole = 0;
            if (auto r = std::from_chars(s, s + j, whole); r.ec != std::errc())
                whole = std::strtol(s, nullptr, 10);
            number.m_iValue = static_cast<int32_t>(whole);
            number.m_bIsInt = 1;
        }
        return j;
    }

    // A literal's element from its first letter, or null when the letters do not spell one.
    static ElementPtr ParseLiteral(const char* s) {
        if (s[0] == 't' && std::strncmp(s + 1, "rue", 3) == 0) {
            auto b = std::make_unique<JSONBool>();
            b->m_bValue = true;
            return b;
        }
        if (s[0] == 'f' && std::strncmp(s + 1, "alse", 4) == 0) return std::make_unique<JSONBool>();
        if (s[0] == 'n' && std::strncmp(s + 1, "ull", 3) == 0) return std::make_unique<JSONNull>();
        return nullptr;
    }

    // A value starting at s[0] (a quote, a digit or '-', a bracket); returns the characters consumed
    // up to where the separator search starts, or -1. Literals are handled by the callers.
    int ParseValue(const char* s, int depth, ElementPtr& out) {
        char c = s[0];
        if (c == '"') {
            auto str = std::make_unique<JSONString>();
            int n = ParseQuoted(s + 1, str->m_sValue);
            if (n < 0) return -1;
            out = std::move(str);
            return n + 1;
        }
        if (c == '-' || IsDigit(c)) {
            auto number = std::make_unique<JSONNumber>();
            int n = ParseNumber(s, *number);
            if (n < 0) return -1;
            out = std::move(number);
            return n;
        }
        if (depth >= kMaxJSONDepth) return Fail("Invalid JSON, too many nested arrays and objects");
        if (c == '[') {
            auto array = std::make_unique<JSONArray>();
            int n = ParseArray(s + 1, *array, depth + 1);
            if (n < 0) return -1;
            out = std::move(array);
            return n + 1;
        }
        auto object = std::make_unique<JSONObject>();
        int n = ParseObject(s + 1, *object, depth + 1);
        if (n < 0) return -1;
        out = std::move(object);
        return n + 1;
    }

    // After "[": returns the characters consumed including "]".
    int ParseArray(const char* s, JSONArray& array, int depth) {
        const std::size_t base = elements_.size();
        int i = 0;
        for (;;) {
            char c = s[i];
            if (c == 0) return Fail("Invalid JSON, unexpected end of array");
            if (IsSpace(c)) {
                ++i;
                continue;
            }
            if (c == ']') {
                array.m_pElements = new JSONElement*[elements_.size() - base];
                for (std::size_t k = base; k < elements_.size(); ++k)
                    array.m_pElements[array.m_iNumElements++] = elements_[k].release();
                elements_.resize(base);
                return i + 1;
            }
            ElementPtr element;
            if (c == '"' || c == '-' || IsDigit(c) || c == '[' || c == '{') {
                int n = ParseValue(s + i, depth, element);
                if (n < 0) return -1;
                i += n;
            } else {
                element = ParseLiteral(s + i);
                if (!element) return Fail("Invalid JSON, unexpected character in array element");
            }
            elements_.push_back(std::move(element));
            // Skip to the separator; what stands before it is ignored.
            while (s[i] != ',' && s[i] != ']') {
                if (s[i] == 0) return Fail("Invalid JSON, unexpected end of array element");
                ++i;
            }
            if (s[i] == ',') ++i;
        }
    }

    // After "{": returns the characters consumed including "}".
    int ParseObject(const char* s, JSONObject& object, int depth) {
        const std::size_t base = pairs_.size();
        int i = 0;
        for (;;) {
            char c = s[i];
            if (c == 0) return Fail("Invalid JSON, unexpected end of object");
            if (IsSpace(c)) {
                ++i;
                continue;
            }
            bool end = c == '}';
            if (c == '"') {
                auto pair = std::make_unique<JSONKeyPair>();
                int n = ParseMember(s + i + 1, *pair, depth);
                if (n < 0) return -1;
                i += 1 + n;
                pairs_.push_back(std::move(pair));
                end = s[i] == '}';
            } else if (!end) {
                return Fail("Invalid JSON, unexpected character in object");
            }
            if (end) {
                object.m_pPairs = new JSONKeyPair*[pairs_.size() - base];
                for (std::size_t k = base; k < pairs_.size(); ++k)
                    object.m_pPairs[object.m_iNumPairs++] = pairs_[k].release();
                pairs_.resize(base);
                return i + 1;
            }
        }
    }

    // After a member name's opening quote: returns the characters consumed up to and including the
    // separating ",", or up to (not including) the closing "}".
    int ParseMember(const char* s, JSONKeyPair& pair, int depth) {
        int i = ParseQuoted(s, pair.m_sName);
        if (i < 0) return -1;
        while (s[i] != ':') {
            if (s[i] == 0) return Fail("Invalid JSON, unexpected end of object key pair");
            ++i;
        }
        ++i;
        while (IsSpace(s[i])) ++i;
        char c = s[i];
        ElementPtr value;
        if (c == 0) return Fail("Invalid JSON, unexpected end of object key pair");
        if (c == '"' || c == '-' || IsDigit(c) || c == '[' || c == '{') {
            int n = ParseValue(s + i, depth, value);
            if (n < 0) return -1;
            i += n;
        } else {
            value = ParseLiteral(s + i);
            if (!value) return Fail("Invalid JSON, unexpected character in object key pair");
        }
        pair.m_pElement = value.release();
        while (s[i] != ',' && s[i] != '}') {
            if (s[i] == 0) return Fail("Invalid JSON, unexpected end of object key pair");
            ++i;
        }
        if (s[i] == ',') ++i;
        return i;
    }

private:
    // Members and elements of every open container, innermost last: one stack for the whole
    // parse in place of a growing list per container. What a failure leaves goes with the parser.
    std::vector<ElementPtr> elements_;
    std::vector<std::unique_ptr<JSONKeyPair>> pairs_;
};

} // namespace

JSONElement* ParseJSON(const char* text) {
    if (!text) text = "";
    const char* p = text;
    while (IsSpace(*p)) ++p;
    Parser parser;
    if (*p == '[') {
        auto array = std::make_unique<JSONArray>();
        if (parser.ParseArray(p + 1, *array, 1) < 0) return nullptr;
        return array.release();
    }
    if (*p == '{') {
        auto object = std::make_unique<JSONObject>();
        if (parser.ParseObject(p + 1, *object, 1) < 0) return nullptr;
        return object.release();
    }
    ReportError("Failed to parse JSON file, must begin with an object or array");
    return nullptr;
}

JSONElement* LoadJSONFile(const char* name) {
    cFile file;
    if (!file.OpenToRead(name)) return nullptr;
    std::uint32_t size = file.GetSize();
    // The whole file is held at once, terminated.
    if (size > kMaxJSONFileSize) {
        ReportErrorF("Failed to load JSON file %s, file size %u is greater than the max JSON size of "
                     "100,000,000 bytes",
                     name, size);
        return nullptr;
    }
    std::unique_ptr<char[]> buffer(new char[size + 1]);
    int read = file.ReadData(buffer.get(), size);
    file.Close();
    buffer[read > 0 ? static_cast<std::uint32_t>(read) : 0] = 0;
    return ParseJSON(buffer.get());
}

} // namespace QEL
