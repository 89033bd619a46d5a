/*
 * Turns the text of a machine profile into checked values and hands its sections to the parts of
 * the simulated PC. Readers register themselves during static initialisation; ParseProfileText
 * then builds the JSON document, and ApplyProfile refuses unknown top-level keys before it runs
 * the readers in order. Readers wrap what they get in ProfileValue, whose accessors return a
 * converted value or throw ProfileError, and which extends its path at each step down. A
 * ProfileValue only points into the JSON document, so the document must outlive it. The list of
 * readers is the only state shared between calls.
 */
#include "sim/profile.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <new>
#include <set>

namespace sim {

namespace {

using nlohmann::json;

// Order decides when the reader runs relative to the others; key is both the section looked up in
// the profile and the path of errors the reader does not phrase itself.
struct Reader {
    std::string key;
    int order;
    ProfileSection read;
};

// The list is a local static because registrars in other source files run during static
// initialisation, in no fixed order between files. A plain global might not be constructed yet
// when the first of them adds its reader.
std::vector<Reader>& readers()
{
    static std::vector<Reader> all;
    return all;
}

// Decides how a key appears in a path: letters, digits and underscores can follow a dot, while
// anything else, the empty key included, has to be quoted in brackets.
bool IsIdentifier(const std::string& key)
{
    if (key.empty()) return false;
    for (char c : key)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

// Under devices, the key port gives devices.port, and the key a-b gives devices["a-b"]. At the
// root there is no leading dot. The JSON dump escapes quotes and control characters in the key.
std::string MemberPath(const std::string& path, const std::string& key)
{
    if (IsIdentifier(key)) return path.empty() ? key : path + "." + key;
    return path + "[" + json(key).dump() + "]";
}

std::string ItemPath(const std::string& path, size_t index) { return path + "[" + std::to_string(index) + "]"; }

// The cast to unsigned char is needed because tolower is undefined for negative char values, which
// bytes beyond ASCII have where char is signed.
std::string Lower(std::string text)
{
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Counts the single-character insertions, deletions and replacements that turn a into b, keeping
// one row of the usual table. Swapped letters cost two: prot against port gives 2.
size_t Distance(const std::string& a, const std::string& b)
{
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // Keeps the value up and to the left, which the next line overwrites; the inner loop
        // passes it on through above in the same way.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The known name a mistyped one most likely meant, or empty.
std::string Closest(const std::string& name, const std::vector<std::string>& known)
{
    std::string best;
    // Starting at 3 with a strict comparison admits at most two edits, and the first of equally
    // close names wins.
    size_t bestDistance = 3;
    for (const auto& k : known) {
        size_t d = Distance(Lower(name), Lower(k));
        // The distance must also be below the known name's length, or a two-letter name would be
        // offered for any other two letters, since replacing both costs only 2.
        if (d < bestDistance && d < k.size()) best = k, bestDistance = d;
    }
    return best;
}

// Three names a, b, c with last "or" give "a, b or c"; a single name stands alone and an empty
// list gives an empty text.
std::string Join(const std::vector<std::string>& names, const char* last)
{
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) text += i + 1 == names.size() ? std::string(" ") + last + " " : ", ";
        text += names[i];
    }
    return text;
}

// Stops at the first unknown member. A comment is accepted in any object without being listed, but
// reading it as a string still rejects one of another type.
void CheckUnknown(const ProfileValue& object, const std::vector<std::string>& known, const char* what)
{
    for (const auto& member : object.Members()) {
        const std::string& key = member.first;
        if (std::find(known.begin(), known.end(), key) != known.end()) continue;
        if (key == "comment") {
            member.second.String();
            continue;
        }
        std::string hint = Closest(key, known);
        member.second.Fail(std::string("not a field of ") + what + (hint.empty() ? "" : " (did you mean \"" + hint + "\"?)"));
    }
}

// Keys given twice in one object, which the JSON library would silently reduce to the last one.
class DuplicateKeys {
public:
    // The parser calls this for each event while it reads, so a repeated key is seen before the
    // later value replaces the earlier one. For [5, {"a":1, "a":2}] the object's frame gets the
    // path [1], and the second a raises "[1].a: given twice in one object". Returning true keeps
    // every value.
    bool operator()(int, json::parse_event_t event, json& parsed)
    {
        switch (event) {
        case json::parse_event_t::object_start:
        case json::parse_event_t::array_start:
            frames_.push_back(Frame{event == json::parse_event_t::array_start, 0, ChildPath(), {}, {}});
            break;
        case json::parse_event_t::object_end:
        case json::parse_event_t::array_end: frames_.pop_back(); break;
        case json::parse_event_t::key: {
            Frame& object = frames_.back();
            object.key = parsed.get<std::string>();
            if (!object.keys.insert(object.key).second)
                throw ProfileError(MemberPath(object.path, object.key), "given twice in one object");
            break;
        }
        // Only the side effect counts here: a scalar in an array must advance the index, or the
        // paths of later elements would be one too low.
        case json::parse_event_t::value: ChildPath(); break;
        }
        return true;
    }

private:
    // One open container. An array uses index, the position of its next element; an object uses
    // key, the member being read, and keys, the ones seen so far.
    struct Frame {
        bool array;
        size_t index;
        std::string path, key;
        std::set<std::string> keys;
    };

    // The path of the value that starts now in the innermost container.
    std::string ChildPath()
    {
        if (frames_.empty()) return std::string();
        Frame& parent = frames_.back();
        return parent.array ? ItemPath(parent.path, parent.index++) : MemberPath(parent.path, parent.key);
    }

    // Innermost container last. The start and end events keep it in step with the nesting, and it
    // is empty before the root value starts.
    std::vector<Frame> frames_;
};

// "[json.exception.type_error.302] type must be ..." without the library's tag.
std::string Untagged(const std::string& message)
{
    if (message.compare(0, 1, "[") != 0) return message;
    size_t end = message.find("] ");
    return end == std::string::npos ? message : message.substr(end + 2);
}

}  // namespace

ProfileError::ProfileError(const std::string& path, const std::string& problem)
    : std::runtime_error(path.empty() ? problem : path + ": " + problem), path_(path), problem_(problem)
{
}

void ProfileValue::Fail(const std::string& problem) const { throw ProfileError(path_, problem); }

std::string ProfileValue::Describe(const json& value)
{
    switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return value.get<bool>() ? "true" : "false";
    case json::value_t::string: {
        std::string text = value.get<std::string>();
        if (text.size() > 40) text = text.substr(0, 37) + "...";
        return "the string " + json(text).dump();
    }
    case json::value_t::array: return "an array";
    case json::value_t::object: return "an object";
    default: return "the number " + value.dump();
    }
}

// Returns the value itself so that a check can be chained in front of the access it guards.
const ProfileValue& ProfileValue::Object() const
{
    if (!IsObject()) Fail("expected an object, not " + Describe(*value_));
    return *this;
}

// On a value that is not an object this raises instead of returning false, so the optional
// accessors also reject a wrong container.
bool ProfileValue::Has(const char* key) const { return Object().value_->contains(key); }

ProfileValue ProfileValue::Field(const char* key) const
{
    // Must come before the lookup: indexing a const JSON object with a key it lacks is undefined
    // behaviour in the library.
    if (!Has(key)) Fail(std::string("the field \"") + key + "\" is missing");
    return ProfileValue((*value_)[key], MemberPath(path_, key));
}

std::optional<ProfileValue> ProfileValue::Optional(const char* key) const
{
    if (!Has(key)) return std::nullopt;
    return Field(key);
}

const ProfileValue& ProfileValue::Fields(const std::vector<std::string>& known, const char* what) const
{
    Object();
    CheckUnknown(*this, known, what);
    return *this;
}

std::vector<std::pair<std::string, ProfileValue>> ProfileValue::Members() const
{
    Object();
    std::vector<std::pair<std::string, ProfileValue>> members;
    // The library's default object type is sorted, so members come in key order, not in the order
    // of the text.
    for (const auto& item : value_->items()) members.emplace_back(item.key(), ProfileValue(item.value(), MemberPath(path_, item.key())));
    return members;
}

std::vector<ProfileValue> ProfileValue::Items() const
{
    if (!IsArray()) Fail("expected an array, not " + Describe(*value_));
    std::vector<ProfileValue> items;
    for (size_t i = 0; i < value_->size(); ++i) items.emplace_back((*value_)[i], ItemPath(path_, i));
    return items;
}

std::string ProfileValue::String() const
{
    if (!IsString()) Fail("expected a string, not " + Describe(*value_));
    return value_->get<std::string>();
}

std::string ProfileValue::NonEmptyString() const
{
    std::string text = String();
    if (text.empty()) Fail("must not be empty");
    return text;
}

bool ProfileValue::Bool() const
{
    if (!value_->is_boolean()) Fail("expected true or false, not " + Describe(*value_));
    return value_->get<bool>();
}

uint64_t ProfileValue::Unsigned(uint64_t min, uint64_t max, const char* range) const
{
    if (!value_->is_number()) Fail("expected a number, not " + Describe(*value_));
    // Does not return, because Fail throws; the code after each call relies on that.
    auto outOfRange = [&]() {
        Fail(value_->dump() + (range ? std::string(" is not ") + range
                                     : " is out of range (" + std::to_string(min) + " to " + std::to_string(max) + ")"));
    };
    // The library parses 5.0 and 1e3 as floating point. They are accepted as 5 and 1000, while 5.5
    // is refused.
    if (value_->is_number_float()) {
        double d = value_->get<double>();
        if (d != std::floor(d)) Fail(value_->dump() + " is not a whole number");
        if (d < static_cast<double>(min) || d > static_cast<double>(max)) outOfRange();
        return static_cast<uint64_t>(d);
    }
    // Negative numbers are caught before the conversion below, where -1 would wrap to the largest
    // 64-bit value and be reported or accepted as such.
    if (value_->is_number_integer() && !value_->is_number_unsigned() && value_->get<int64_t>() < 0) outOfRange();
    uint64_t v = value_->get<uint64_t>();
    if (v < min || v > max) outOfRange();
    return v;
}

unsigned ProfileValue::HexId(unsigned digits) const
{
    static const char* const words[] = {"no", "one", "two", "three", "four", "five", "six", "seven", "eight"};
    std::string text = String();
    // The length is compared exactly, so leading zeros are required: with four digits, 46D fails
    // and 046D gives 0x46D.
    bool ok = text.size() == digits;
    for (char c : text) ok = ok && std::isxdigit(static_cast<unsigned char>(c));
    if (!ok)
        Fail(json(text).dump() + " is not " + (digits < 9 ? std::string(words[digits]) : std::to_string(digits)) +
             " hex digits");
    return static_cast<unsigned>(std::stoul(text, nullptr, 16));
}

std::vector<uint8_t> ProfileValue::HexBytes() const
{
    std::string text = String(), digits;
    // White space is dropped before the digits are paired, so it may stand anywhere. Positions in
    // messages count from 1 in the original text, spaces included: in "09 0G" the G is character
    // 5.
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (std::isspace(c)) continue;
        if (!std::isxdigit(c))
            Fail(json(std::string(1, text[i])).dump() + " at character " + std::to_string(i + 1) + " is not a hex digit");
        digits += text[i];
    }
    if (digits.size() % 2) Fail("an odd number of hex digits (" + std::to_string(digits.size()) + "): a byte takes two");
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < digits.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string ProfileValue::OneOf(std::initializer_list<const char*> names, const char* what) const
{
    std::string text = String();
    std::vector<std::string> quoted;
    for (const char* n : names) {
        // The comparison is case-sensitive. The quoted names are collected on the way for the
        // message, and no return is needed at the end because Fail throws.
        if (text == n) return text;
        quoted.push_back(std::string("\"") + n + "\"");
    }
    Fail(json(text).dump() + " is not " + what + " (" + Join(quoted, "or") + ")");
}

std::vector<std::string> ProfileValue::Strings() const
{
    std::vector<std::string> strings;
    for (const auto& item : Items()) strings.push_back(item.String());
    return strings;
}

std::string ProfileValue::StringOr(const char* key, const std::string& fallback) const
{
    return Has(key) ? Field(key).String() : fallback;
}

bool ProfileValue::BoolOr(const char* key, bool fallback) const { return Has(key) ? Field(key).Bool() : fallback; }

uint64_t ProfileValue::UnsignedOr(const char* key, uint64_t fallback, uint64_t min, uint64_t max, const char* range) const
{
    return Has(key) ? Field(key).Unsigned(min, max, range) : fallback;
}

json ParseProfileText(const std::string& text)
{
    try {
        // Each parse gets a new DuplicateKeys with no open frames. Its ProfileError is not a
        // parse_error, so it passes the handler below unchanged.
        return json::parse(text, DuplicateKeys());
    } catch (const json::parse_error& e) {
        // "parse error at line 2, column 7: syntax error ..." becomes path and problem.
        std::string message = Untagged(e.what());
        const std::string lead = "parse error at ";
        size_t colon = message.find(": ");
        if (message.compare(0, lead.size(), lead) == 0 && colon != std::string::npos)
            throw ProfileError(message.substr(lead.size(), colon - lead.size()), "not JSON: " + message.substr(colon + 2));
        throw ProfileError("", "not JSON: " + message);
    }
}

ProfileSectionRegistrar::ProfileSectionRegistrar(const char* key, int order, ProfileSection read)
{
    readers().push_back(Reader{key, order, std::move(read)});
}

std::vector<std::string> ProfileSections()
{
    std::vector<std::string> keys;
    for (const auto& r : readers()) keys.push_back(r.key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

void ApplyProfile(const json& profile)
{
    if (!profile.is_object()) throw ProfileError("", "a machine profile is a JSON object, not " + ProfileValue::Describe(profile));
    ProfileValue root(profile, "");
    std::vector<std::string> sections = ProfileSections(), known = sections;
    known.push_back("name");
    // All keys are checked before any reader runs, so a misspelt section is reported before the
    // profile has changed the machine.
    for (const auto& member : root.Members()) {
        if (member.first == "comment") member.second.String();
        if (std::find(known.begin(), known.end(), member.first) != known.end() || member.first == "comment") continue;
        std::string hint = Closest(member.first, known);
        member.second.Fail("not a section of a machine profile (" +
                           (hint.empty() ? "the sections are " + Join(sections, "and") : "did you mean \"" + hint + "\"?") + ")");
    }
    if (root.Has("name")) root.Field("name").String();
    std::vector<Reader> sorted = readers();
    // Sorts a copy, leaving the registration list alone. Readers of equal order keep their
    // registration sequence, which is not fixed between source files, so a real dependency needs
    // different orders.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Reader& a, const Reader& b) { return a.order < b.order; });
    for (const auto& r : sorted) {
        if (!profile.contains(r.key)) continue;
        try {
            r.read(profile.at(r.key), profile);
        } catch (const ProfileError&) {
            throw;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& e) {
            // A reader that does not check for itself still names its section.
            throw ProfileError(r.key, Untagged(e.what()));
        }
    }
}

}  // namespace sim
