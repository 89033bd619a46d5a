// Version resources: a builder that lays out VS_VERSIONINFO as the resource compiler does, and
// VerQueryValueA over such blocks (32-bit Unicode blocks, and the 16-bit ANSI blocks of old images).
#include "sim/system/system.h"

#include <cstdio>
#include <cstring>

namespace sim {

namespace {

// Rounds up to a multiple of 4 and leaves multiples as they are: 38 gives 40, 40 gives 40.
size_t Align4(size_t n) { return (n + 3) & ~size_t(3); }

void PutWord(std::vector<BYTE>& out, size_t at, WORD value) { std::memcpy(out.data() + at, &value, 2); }

// One node: length, value length, type (32-bit only), key, padding, value, children.
template <bool Wide>
std::vector<BYTE> Node(const std::string& key, const std::vector<BYTE>& value, WORD valueLength, WORD type,
                       const std::vector<std::vector<BYTE>>& children)
{
    // The header is reserved as zeros and filled in at the end, because the length is known only
    // once the children are appended. The narrow form has no type word.
    std::vector<BYTE> out(Wide ? 6 : 4, 0);
    for (char c : key) {
        if (Wide) {
            char16_t w = AnsiToWide(static_cast<unsigned char>(c));
            out.push_back(static_cast<BYTE>(w & 0xFF));
            out.push_back(static_cast<BYTE>(w >> 8));
        } else {
            out.push_back(static_cast<BYTE>(c));
        }
    }
    out.insert(out.end(), Wide ? 2 : 1, 0);
    // Offsets are rounded from the node's own start. That agrees with the alignment of the whole
    // block because a parent puts each child at a multiple of 4. For the wide root, 6 header
    // bytes, 30 for the 15-character key and 2 for the terminator make 38, so the value starts at
    // 40.
    out.resize(Align4(out.size()), 0);
    out.insert(out.end(), value.begin(), value.end());
    for (const auto& child : children) {
        out.resize(Align4(out.size()), 0);
        out.insert(out.end(), child.begin(), child.end());
    }
    // The length takes in the children and the padding between them but not padding after the last
    // child, so a reader rounds it up to reach the next sibling. It is a 16-bit field, which
    // limits a node to 65535 bytes.
    PutWord(out, 0, static_cast<WORD>(out.size()));
    PutWord(out, 2, valueLength);
    if (Wide) PutWord(out, 4, type);
    return out;
}

template <bool Wide>
std::vector<BYTE> Build(const VersionInfo& info)
{
    VS_FIXEDFILEINFO fixed = {};
    fixed.dwSignature = VS_FFI_SIGNATURE;
    fixed.dwStrucVersion = VS_FFI_STRUCVERSION;
    // Two parts share a DWORD, the earlier one in the high word: 5.1.2600.3 becomes 0x00050001 and
    // 0x0A280003.
    fixed.dwFileVersionMS = DWORD(info.fileVersion[0]) << 16 | info.fileVersion[1];
    fixed.dwFileVersionLS = DWORD(info.fileVersion[2]) << 16 | info.fileVersion[3];
    fixed.dwProductVersionMS = fixed.dwFileVersionMS;
    fixed.dwProductVersionLS = fixed.dwFileVersionLS;
    fixed.dwFileFlagsMask = 0x3F;
    fixed.dwFileOS = 0x40004;
    fixed.dwFileType = 3;
    fixed.dwFileSubtype = 7;
    std::vector<BYTE> fixedBytes(sizeof fixed);
    std::memcpy(fixedBytes.data(), &fixed, sizeof fixed);

    std::vector<std::vector<BYTE>> tables;
    for (const auto& table : info.tables) {
        std::vector<std::vector<BYTE>> strings;
        for (const auto& s : table.strings) {
            std::vector<BYTE> value;
            for (char c : s.second) {
                if (Wide) {
                    char16_t w = AnsiToWide(static_cast<unsigned char>(c));
                    value.push_back(static_cast<BYTE>(w & 0xFF));
                    value.push_back(static_cast<BYTE>(w >> 8));
                } else {
                    value.push_back(static_cast<BYTE>(c));
                }
            }
            value.insert(value.end(), Wide ? 2 : 1, 0);
            // The value length of text counts characters with the terminator, not bytes: "1.0"
            // gives 4 in both forms, though the wide value takes 8 bytes. ReadNode doubles it
            // again for wide text.
            strings.push_back(Node<Wide>(s.first, value, static_cast<WORD>(s.second.size() + 1), 1, {}));
        }
        tables.push_back(Node<Wide>(table.key, {}, 0, 1, strings));
    }
    std::vector<std::vector<BYTE>> children;
    if (!info.tables.empty()) children.push_back(Node<Wide>("StringFileInfo", {}, 0, 1, tables));
    if (info.withVarFileInfo) {
        std::vector<BYTE> list;
        for (const auto& t : info.translations) {
            // Language in the low word, code page in the high one: 0x0409 with 0x04B0 is stored as
            // the bytes 09 04 B0 04.
            DWORD entry = DWORD(t.first) | DWORD(t.second) << 16;
            const BYTE* p = reinterpret_cast<const BYTE*>(&entry);
            list.insert(list.end(), p, p + 4);
        }
        auto var = Node<Wide>("Translation", list, static_cast<WORD>(list.size()), 0, {});
        children.push_back(Node<Wide>("VarFileInfo", {}, 0, 1, {var}));
    }
    return Node<Wide>("VS_VERSION_INFO", fixedBytes, sizeof fixed, 0, children);
}

// A parsed node. Its pointers lead into the caller's block and are valid only as long as that
// block is; the key is a copy, converted to ANSI in the wide form.
struct NodeView {
    const BYTE* start;
    WORD length;
    WORD valueLength;
    WORD type;
    std::string key;
    const BYTE* value;
    const BYTE* children;
};

// Parses the node at p, which must end at or before limit. False means that the header, the stated
// length or the key's terminator does not fit; node may then be partly filled and must not be
// used.
bool ReadNode(const BYTE* p, const BYTE* limit, bool wide, NodeView& node)
{
    if (limit - p < (wide ? 6 : 4)) return false;
    node.start = p;
    std::memcpy(&node.length, p, 2);
    std::memcpy(&node.valueLength, p + 2, 2);
    node.type = 0;
    if (wide) std::memcpy(&node.type, p + 4, 2);
    // A length below the header size is refused, which also guarantees that a caller stepping by
    // the length moves forward.
    if (node.length < (wide ? 6 : 4) || node.length > limit - p) return false;
    const BYTE* end = p + node.length;
    const BYTE* q = p + (wide ? 6 : 4);
    node.key.clear();
    if (wide) {
        std::vector<char16_t> key;
        for (;; q += 2) {
            if (end - q < 2) return false;
            char16_t c;
            std::memcpy(&c, q, 2);
            if (!c) break;
            key.push_back(c);
        }
        q += 2;
        node.key = WideToAnsi(key.data(), key.size());
    } else {
        for (; q < end && *q; ++q) node.key += static_cast<char>(*q);
        if (q >= end) return false;
        ++q;
    }
    q = p + Align4(static_cast<size_t>(q - p));
    node.value = q;
    size_t valueBytes = wide && node.type == 1 ? size_t(node.valueLength) * 2 : node.valueLength;
    // A value said to run past the node is cut to the bytes that remain, so children then lies at
    // or just past the node's end and a search there finds none.
    if (valueBytes > static_cast<size_t>(end > q ? end - q : 0)) valueBytes = end > q ? static_cast<size_t>(end - q) : 0;
    node.children = p + Align4(static_cast<size_t>(q - p) + valueBytes);
    return true;
}

// Folds only a to z, so 040904b0 matches 040904B0, while other bytes must be equal.
bool SameKey(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

std::vector<BYTE> BuildVersionResource(const VersionInfo& info) { return Build<true>(info); }
std::vector<BYTE> BuildVersionResource16(const VersionInfo& info) { return Build<false>(info); }

VersionInfo SimpleVersion(const std::string& fileVersion, WORD language, WORD codePage)
{
    VersionInfo info;
    unsigned v[4] = {0, 0, 0, 0};
    // Missing parts keep their zero: "5.1" gives 5.1.0.0. The FileVersion string below keeps the
    // text as it was given.
    std::sscanf(fileVersion.c_str(), "%u.%u.%u.%u", &v[0], &v[1], &v[2], &v[3]);
    for (int i = 0; i < 4; ++i) info.fileVersion[i] = static_cast<WORD>(v[i]);
    info.translations.push_back({language, codePage});
    char key[16];
    // The table key repeats the translation pair as eight hex digits, so a program can build the
    // path from Translation: 0x0409 and 0x04B0 give 040904b0.
    std::snprintf(key, sizeof key, "%04x%04x", language, codePage);
    info.tables.push_back(VersionStringTable{key, {{"FileVersion", fileVersion}}});
    return info;
}

}  // namespace sim

namespace os {

BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT len)
{
    if (!sim::machine().Enter("VerQueryValueA")) return FALSE;
    if (!block || !subBlock || !buffer) {
        sim::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const BYTE* base = static_cast<const BYTE*>(block);
    // A 16-bit block has its key where a 32-bit one has its type word (0 or 1).
    bool wide = base[4] < ' ';
    WORD rootLength = 0;
    std::memcpy(&rootLength, base, 2);
    sim::NodeView node;
    if (!sim::ReadNode(base, base + rootLength, wide, node)) {
        sim::SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    std::string path = subBlock;
    size_t pos = 0;
    // Each part goes down one level, among the children of the node found so far. Empty parts are
    // skipped, so a single backslash stays at the root and yields the fixed file information.
    while (pos < path.size()) {
        size_t next = path.find('\\', pos);
        std::string part = path.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
        pos = next == std::string::npos ? path.size() : next + 1;
        if (part.empty()) continue;
        const BYTE* end = node.start + node.length;
        const BYTE* child = node.children;
        bool found = false;
        sim::NodeView candidate;
        while (child < end && sim::ReadNode(child, end, wide, candidate)) {
            if (sim::SameKey(candidate.key, part)) {
                found = true;
                break;
            }
            child += sim::Align4(candidate.length);
        }
        if (!found) {
            sim::SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
            return FALSE;
        }
        node = candidate;
    }
    if (wide && node.type == 1) {
        // Text values come back in ANSI, written to the block's second half behind the resource.
        size_t offset = static_cast<size_t>(node.value - base);
        const char16_t* text = reinterpret_cast<const char16_t*>(node.value);
        size_t count = 0;
        while (count < node.valueLength && text[count]) ++count;
        std::string ansi = sim::WideToAnsi(text, count);
        char* target = reinterpret_cast<char*>(const_cast<BYTE*>(base)) + rootLength + 4 + offset;
        std::memcpy(target, ansi.c_str(), ansi.size() + 1);
        *buffer = target;
        // The length counts the terminator, but a node without a value reports 0 although buffer
        // points to an empty string.
        if (len) *len = static_cast<UINT>(node.valueLength ? ansi.size() + 1 : 0);
    } else {
        *buffer = const_cast<BYTE*>(node.value);
        if (len) *len = node.valueLength;
    }
    return TRUE;
}

}  // namespace os
