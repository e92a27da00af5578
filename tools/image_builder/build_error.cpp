// tools/image_builder/build_error.cpp
//
// Whole-file reading for the builder (writing, through temporary files, is
// in staged_files.cpp), and the hexadecimal form that its messages use.
#include "tools/image_builder/build_error.h"

#include <fstream>
#include <vector>

namespace imagetool {

Bytes ReadFileBytes(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw BuildError(path + ": cannot be opened for reading");
    // At once when the file tells its size (a runtime executable of a
    // sanitizer build has tens of megabytes, and every appended image reads
    // it whole), else in large blocks.
    Bytes bytes;
    in.seekg(0, std::ios::end);
    std::streamoff const size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size >= 0 && in) {
        bytes.resize(size_t(size));
        in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size));
        if (in.gcount() != size)
            throw BuildError(path + ": cannot be read");
        return bytes;
    }
    in.clear();
    std::vector<char> block(1 << 20);
    while (in) {
        in.read(block.data(), std::streamsize(block.size()));
        bytes.insert(bytes.end(), block.data(), block.data() + in.gcount());
    }
    if (in.bad())
        throw BuildError(path + ": cannot be read");
    return bytes;
}

std::string Hex(uint32_t value)
{
    static char const digits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return "0x" + text;
}

} // namespace imagetool
