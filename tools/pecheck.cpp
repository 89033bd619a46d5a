// pecheck: prints the facts of a PE file that the files tier checks, one key=value a line.
//
//   pecheck FILE
//
// Keys: format (PE32 or PE32+), machine, subsystem, import (one line per DLL),
// section (name and characteristics), manifest (the RT_MANIFEST text, one line per
// text line), file_version, product_version, file_type, translation, string.<key>,
// icon_group (name and sizes of each icon group, in directory order: the first is the one
// Explorer shows), rcdata (name, and for a PNG its size, bit depth and colour type), hardening
// (one line per protection the image has: dynamic_base, high_entropy_va, nx_compat, relocatable,
// relocations, stack_protector).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Reads a PE image into memory, decodes its headers, imports and resources, and prints them as
// lines of text. main hands the bytes to PeFile, whose constructor does all the parsing, so a file
// it rejects prints an error and no facts. The section table has to be filled before imports or
// resources are followed, because their addresses are turned into file offsets through it.
// Manifest, version, icon and data resources are kept as raw copies, which main and the free
// functions decode while printing. PeFile checks its reads against the file size and throws, while
// the free functions test the sizes of the copies they are given.
struct Section {
    std::string name;
    uint32_t virtualSize, virtualAddress, rawSize, rawOffset, characteristics;
};

class PeFile {
public:
    // Parsing runs after all members have their initial values, so an object that exists is fully
    // parsed; any error leaves as an exception.
    explicit PeFile(std::vector<uint8_t> bytes) : data(std::move(bytes)) { parse(); }

    bool pe32Plus = false;
    uint16_t machine = 0, subsystem = 0, characteristics = 0, dllCharacteristics = 0;
    uint32_t relocationSize = 0;
    uint32_t checksum = 0, computedChecksum = 0;
    std::vector<Section> sections;
    std::vector<std::string> imports;
    std::vector<std::vector<uint8_t>> manifests, versions;

    // Every resource in directory order; a named entry's name, else "#" and its number.
    struct Resource {
        uint32_t type;
        std::string name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Resource> resources;

    // Whether the bytes hold the text anywhere (a string of the image's read-only data).
    bool contains(const std::string& text) const {
        return std::search(data.begin(), data.end(), text.begin(), text.end()) != data.end();
    }

private:
    std::vector<uint8_t> data;
    // Zero means the file has no such directory, and its parser is then not run.
    uint32_t importRva = 0, resourceRva = 0;

    uint8_t u8(size_t off) const { need(off, 1); return data[off]; }
    // Little-endian: the bytes 4D 5A give 0x5A4D. u32 is built from two of these, so its four
    // bytes are checked in two steps.
    uint16_t u16(size_t off) const { need(off, 2); return data[off] | data[off + 1] << 8; }
    uint32_t u32(size_t off) const { return u16(off) | uint32_t(u16(off + 2)) << 16; }
    void need(size_t off, size_t n) const {
        // The second test catches a sum that wraps round, which would otherwise look like a small
        // offset inside the file.
        if (off + n > data.size() || off + n < off) throw std::runtime_error("truncated file");
    }

    // Turns a loaded address into a file offset through the section that holds it. With
    // virtualAddress 0x1000 and rawOffset 0x400, RVA 0x1234 becomes 0x400 + 0x234 = 0x634.
    size_t rvaToOffset(uint32_t rva) const {
        for (const auto& s : sections) {
            // Either size can be the larger: the raw size is padded to the file alignment, and the
            // virtual size may count memory the file does not store.
            uint32_t span = s.virtualSize > s.rawSize ? s.virtualSize : s.rawSize;
            if (rva >= s.virtualAddress && rva < s.virtualAddress + span) {
                size_t off = size_t(s.rawOffset) + (rva - s.virtualAddress);
                need(off, 1);
                return off;
            }
        }
        throw std::runtime_error("RVA outside every section");
    }

    // A string with no NUL runs to the end of the file and ends in the "truncated file" exception.
    std::string cstringAt(size_t off) const {
        std::string s;
        while (u8(off) != 0) s += char(u8(off++));
        return s;
    }

    void parse() {
        if (u16(0) != 0x5A4D) throw std::runtime_error("no MZ header");
        size_t pe = u32(0x3C);
        if (u32(pe) != 0x00004550) throw std::runtime_error("no PE signature");
        size_t coff = pe + 4;
        machine = u16(coff);
        uint16_t sectionCount = u16(coff + 2);
        uint16_t optSize = u16(coff + 16);
        characteristics = u16(coff + 18);
        size_t opt = coff + 20;
        uint16_t magic = u16(opt);
        if (magic == 0x20B) pe32Plus = true;
        else if (magic != 0x10B) throw std::runtime_error("unknown optional header magic");
        subsystem = u16(opt + 68);
        dllCharacteristics = u16(opt + 70);
        checksum = u32(opt + 64);
        computedChecksum = imageChecksum(opt + 64);
        size_t dirs = opt + (pe32Plus ? 112 : 96);
        uint32_t dirCount = u32(opt + (pe32Plus ? 108 : 92));
        if (dirCount > 1) importRva = u32(dirs + 8);
        if (dirCount > 2) resourceRva = u32(dirs + 16);
        if (dirCount > 5) relocationSize = u32(dirs + 44);
        size_t sec = opt + optSize;
        for (unsigned i = 0; i < sectionCount; ++i, sec += 40) {
            Section s;
            need(sec, 40);
            s.name.assign(reinterpret_cast<const char*>(&data[sec]), 8);
            s.name = s.name.c_str();
            s.virtualSize = u32(sec + 8);
            s.virtualAddress = u32(sec + 12);
            s.rawSize = u32(sec + 16);
            s.rawOffset = u32(sec + 20);
            s.characteristics = u32(sec + 36);
            sections.push_back(s);
        }
        if (importRva) parseImports();
        if (resourceRva) parseResources();
        if (resourceRva) collectResources();
    }

    // The loader's image checksum: 16-bit sum with carries folded, the field itself as zero,
    // plus the file length.
    uint32_t imageChecksum(size_t field) const {
        // Folding adds the carry back at the bottom: 0xFFFF + 1 = 0x10000 becomes 1. The stored
        // checksum is left out because it cannot be part of its own sum.
        uint64_t sum = 0;
        for (size_t i = 0; i + 1 < data.size(); i += 2) {
            if (i >= field && i < field + 4) continue;
            sum += uint16_t(data[i] | data[i + 1] << 8);
            sum = (sum & 0xFFFF) + (sum >> 16);
        }
        // An odd last byte counts as a word with a zero high byte; the fold after it takes up a
        // carry this may cause.
        if (data.size() % 2) sum += data.back();
        sum = (sum & 0xFFFF) + (sum >> 16);
        return uint32_t(sum + data.size());
    }

    void parseImports() {
        // The table has no count. It ends at a 20-byte descriptor whose name and first thunk are
        // both zero; without one, the reads run on until a check throws.
        for (size_t d = rvaToOffset(importRva);; d += 20) {
            uint32_t nameRva = u32(d + 12);
            if (nameRva == 0 && u32(d + 16) == 0) break;
            imports.push_back(cstringAt(rvaToOffset(nameRva)));
        }
    }

    // Resource tree: type -> name -> language -> data entry.
    void parseResources() {
        // Directory offsets in the tree count from this root, but the data entry at the bottom
        // holds an RVA, so only that one goes through rvaToOffset.
        size_t root = rvaToOffset(resourceRva);
        forEachEntry(root, root, [&](uint32_t type, size_t nameDir) {
            forEachEntry(root, nameDir, [&](uint32_t, size_t langDir) {
                forEachEntry(root, langDir, [&](uint32_t, size_t dataEntry) {
                    uint32_t rva = u32(dataEntry), size = u32(dataEntry + 4);
                    size_t off = rvaToOffset(rva);
                    // The copy below uses bare iterators, so the full size must be checked here.
                    need(off, size);
                    std::vector<uint8_t> bytes(data.begin() + off, data.begin() + off + size);
                    // 24 is RT_MANIFEST and 16 is RT_VERSION. Each language has its own data
                    // entry, so one resource in two languages is stored twice.
                    if (type == 24) manifests.push_back(bytes);
                    if (type == 16) versions.push_back(bytes);
                });
            });
        });
    }

    // With the high bit clear the entry is a number: 1 gives "#1". With it set, the other 31 bits
    // are an offset from the root to a string that starts with its length in UTF-16 units and has
    // no NUL. Units outside ASCII become "?".
    std::string entryName(size_t root, size_t entry) const {
        uint32_t id = u32(entry);
        if (!(id & 0x80000000u)) return "#" + std::to_string(id);
        size_t at = root + (id & 0x7FFFFFFFu);
        std::string name;
        for (unsigned i = 0, n = u16(at); i < n; ++i) {
            uint16_t c = u16(at + 2 + 2 * i);
            name += c < 0x80 ? char(c) : '?';
        }
        return name;
    }

    // Walks the same three levels as parseResources, but holds on to the offset of the name entry,
    // which forEachEntry does not pass on and entryName needs.
    void collectResources() {
        size_t root = rvaToOffset(resourceRva);
        auto entries = [&](size_t dir) {
            std::vector<size_t> list;
            // A 16-byte header comes before the 8-byte entries, and named and numbered ones are
            // counted apart. One named and two numbered entries give dir + 16, + 24 and + 32.
            for (unsigned i = 0, n = u16(dir + 12) + u16(dir + 14); i < n; ++i) list.push_back(dir + 16 + 8 * i);
            return list;
        };
        for (size_t t : entries(root)) {
            // A type given by name becomes 0, so it matches none of the type numbers tested later.
            uint32_t type = u32(t) & 0x80000000u ? 0 : u32(t);
            for (size_t n : entries(root + (u32(t + 4) & 0x7FFFFFFFu))) {
                for (size_t l : entries(root + (u32(n + 4) & 0x7FFFFFFFu))) {
                    size_t dataEntry = root + (u32(l + 4) & 0x7FFFFFFFu);
                    uint32_t rva = u32(dataEntry), size = u32(dataEntry + 4);
                    size_t off = rvaToOffset(rva);
                    need(off, size);
                    resources.push_back({type, entryName(root, n),
                                         std::vector<uint8_t>(data.begin() + off, data.begin() + off + size)});
                }
            }
        }
    }

    template <class F>
    void forEachEntry(size_t root, size_t dir, F f) {
        // Calls f with the entry's number, or 0 for a named one, and the absolute offset of what
        // it leads to. The high bit of the target only marks a subdirectory and is masked off,
        // since callers know the level they are on.
        unsigned count = u16(dir + 12) + u16(dir + 14);
        for (unsigned i = 0; i < count; ++i) {
            size_t e = dir + 16 + 8 * i;
            uint32_t id = u32(e), target = u32(e + 4);
            f(id & 0x80000000u ? 0 : id, root + (target & 0x7FFFFFFFu));
        }
    }
};

// Moves off past the NUL, which is how walkVersion finds where the value begins. Text without a
// NUL stops at end.
std::string utf16At(const std::vector<uint8_t>& b, size_t& off, size_t end) {
    std::string s;
    while (off + 1 < end) {
        uint16_t c = b[off] | b[off + 1] << 8;
        off += 2;
        if (c == 0) break;
        s += c < 0x80 ? char(c) : '?';
    }
    return s;
}

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
size_t align4(size_t v) { return (v + 3) & ~size_t(3); }

// One node of a VS_VERSIONINFO tree: wLength, wValueLength, wType, key, value, children.
void walkVersion(const std::vector<uint8_t>& b, size_t off, size_t end, const std::string& path) {
    // Each pass handles one node and then moves to its sibling. A "FileVersion" node at 0 has a
    // 6-byte header and a 24-byte key with its NUL, so its value starts at 30 padded to 32; "1.2"
    // with its NUL takes 8 bytes, and the node ends at 40.
    while (off + 6 <= end) {
        size_t start = off;
        uint16_t length = b[off] | b[off + 1] << 8;
        uint16_t valueLength = b[off + 2] | b[off + 3] << 8;
        uint16_t type = b[off + 4] | b[off + 5] << 8;
        // A length under 6 could not cover the header, and zero would keep the loop on the same
        // node for ever.
        if (length < 6 || start + length > end) return;
        size_t nodeEnd = start + length;
        size_t p = off + 6;
        std::string key = utf16At(b, p, nodeEnd);
        p = align4(p);
        // Text values give their length in 16-bit units, binary ones in bytes.
        size_t valueBytes = type == 1 ? valueLength * 2u : valueLength;
        if (key == "VS_VERSION_INFO" && valueLength >= 52 && p + 52 <= nodeEnd) {
            auto d = [&](size_t o) { return uint32_t(b[p + o] | b[p + o + 1] << 8 | b[p + o + 2] << 16 | uint32_t(b[p + o + 3]) << 24); };
            if (d(0) == 0xFEEF04BD) {
                // Each 32-bit half packs two numbers, the higher first: 0x00010002 prints as 1.2.
                std::printf("file_version=%u.%u.%u.%u\n", d(8) >> 16, d(8) & 0xFFFF, d(12) >> 16, d(12) & 0xFFFF);
                std::printf("product_version=%u.%u.%u.%u\n", d(16) >> 16, d(16) & 0xFFFF, d(20) >> 16, d(20) & 0xFFFF);
                std::printf("file_type=%u\n", d(36));
            }
        } else if (key == "Translation" && valueLength >= 4 && p + valueLength <= nodeEnd) {
            // The value is a list of language and code page pairs. The bytes 09 04 B0 04 print as
            // 040904b0.
            for (size_t t = 0; t + 4 <= valueLength; t += 4)
                std::printf("translation=%04x%04x\n", b[p + t] | b[p + t + 1] << 8, b[p + t + 2] | b[p + t + 3] << 8);
        } else if (type == 1 && valueLength > 0 && path.size() > 0) {
            size_t q = p;
            std::string value = utf16At(b, q, nodeEnd);
            std::printf("string.%s=%s\n", key.c_str(), value.c_str());
        }
        size_t children = align4(p + valueBytes);
        // A node with no children has its value end at nodeEnd, so nothing is walked. Otherwise
        // the longer path marks the level below as not the root, which the string branch requires.
        if (children < nodeEnd) walkVersion(b, children, nodeEnd, path + "/" + key);
        off = align4(nodeEnd);
    }
}

uint32_t be32(const std::vector<uint8_t>& b, size_t off) {
    return uint32_t(b[off]) << 24 | uint32_t(b[off + 1]) << 16 | uint32_t(b[off + 2]) << 8 | b[off + 3];
}

// "png WxH depth=D colour=C" for a PNG file, else "data".
std::string describeData(const std::vector<uint8_t>& b) {
    static const uint8_t signature[8] = {137, 'P', 'N', 'G', 13, 10, 26, 10};
    // The size test comes first because the rest index without checks. 29 bytes cover the
    // signature, the chunk's length and type, and the 13 bytes of IHDR, where width, height, depth
    // and colour type are found.
    if (b.size() < 8 + 8 + 13 || !std::equal(signature, signature + 8, b.begin()) || be32(b, 8) != 13 ||
        std::string(b.begin() + 12, b.begin() + 16) != "IHDR")
        return "data";
    return "png " + std::to_string(be32(b, 16)) + "x" + std::to_string(be32(b, 20)) + " depth=" +
           std::to_string(b[24]) + " colour=" + std::to_string(b[25]);
}

// The sizes of an icon group, each "WxH", or "WxH(missing)" when its icon resource is absent
// or not the size the group says.
template <class R>
std::string describeIconGroup(const std::vector<uint8_t>& g, const std::vector<R>& all) {
    std::string out;
    if (g.size() < 6) return " (short)";
    unsigned count = g[4] | g[5] << 8;
    // Entries of 14 bytes follow the 6-byte header. If the count claims more than the data holds,
    // only whole entries are read.
    for (unsigned i = 0; i < count && 6 + 14 * (i + 1) <= g.size(); ++i) {
        const uint8_t* e = &g[6 + 14 * i];
        // Width and height are one byte each, so 256 does not fit and is stored as 0.
        unsigned w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
        uint32_t bytes = e[8] | e[9] << 8 | e[10] << 16 | uint32_t(e[11]) << 24;
        std::string id = "#" + std::to_string(e[12] | e[13] << 8);
        bool found = false;
        // Type 3 is RT_ICON. The group names its icons by number, so the ID is put in the "#1"
        // form of entryName, and the byte count must agree too.
        for (const auto& r : all) found = found || (r.type == 3 && r.name == id && r.bytes.size() == bytes);
        out += " " + std::to_string(w) + "x" + std::to_string(h) + (found ? "" : "(missing)");
    }
    return out;
}

// The protections the loader and the compiler give: a random load address (an image the loader
// may move, and the relocations that moving a program with absolute addresses needs), a high
// one for 64-bit images, data pages never executable, and the stack protector, whose handler
// (GCC's libssp) is linked only into a program whose code checks its stack canaries.
void printHardening(const PeFile& pe) {
    if (pe.dllCharacteristics & 0x0040) std::printf("hardening=dynamic_base\n");
    if (pe.dllCharacteristics & 0x0020) std::printf("hardening=high_entropy_va\n");
    if (pe.dllCharacteristics & 0x0100) std::printf("hardening=nx_compat\n");
    if (!(pe.characteristics & 0x0001)) std::printf("hardening=relocatable\n");
    if (pe.relocationSize > 0) std::printf("hardening=relocations\n");
    if (pe.contains("*** stack smashing detected ***")) std::printf("hardening=stack_protector\n");
}

const char* machineName(uint16_t m) {
    switch (m) {
    case 0x14C: return "i386";
    case 0x8664: return "x86-64";
    case 0xAA64: return "arm64";
    default: return "other";
    }
}

const char* subsystemName(uint16_t s) {
    switch (s) {
    case 1: return "native";
    case 2: return "gui";
    case 3: return "console";
    default: return "other";
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pecheck FILE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "pecheck: cannot open %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        PeFile pe(std::move(bytes));
        std::printf("format=%s\n", pe.pe32Plus ? "PE32+" : "PE32");
        std::printf("machine=%s\n", machineName(pe.machine));
        std::printf("subsystem=%s\n", subsystemName(pe.subsystem));
        std::printf("checksum=%s\n", pe.checksum == 0 ? "none" : pe.checksum == pe.computedChecksum ? "valid" : "wrong");
        for (const auto& s : pe.sections) std::printf("section=%s 0x%08x\n", s.name.c_str(), s.characteristics);
        printHardening(pe);
        for (const auto& i : pe.imports) std::printf("import=%s\n", i.c_str());
        for (const auto& m : pe.manifests) {
            std::string text(m.begin(), m.end()), line;
            for (char c : text) {
                if (c == '\n') { std::printf("manifest=%s\n", line.c_str()); line.clear(); }
                else if (c != '\r') line += c;
            }
            if (!line.empty()) std::printf("manifest=%s\n", line.c_str());
        }
        for (const auto& v : pe.versions) walkVersion(v, 0, v.size(), "");
        for (const auto& r : pe.resources) {
            if (r.type == 14) std::printf("icon_group=%s%s\n", r.name.c_str(), describeIconGroup(r.bytes, pe.resources).c_str());
            if (r.type == 10) std::printf("rcdata=%s %s\n", r.name.c_str(), describeData(r.bytes).c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pecheck: %s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
