// tests/plugins/fixture_libraries.h
//
// The test plug-in libraries built from tests/plugins/fixtures, read whole
// from the build folder, and the 'TLPl' resource bytes that carry one in an
// image: a length byte, the library's file name and the DLL file.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fixture_libraries {

using Bytes = std::vector<uint8_t>;

inline Bytes fixture(char const* name)
{
    std::string path = std::string(TALVEX_PLUGIN_FIXTURES) + "/" + name + ".dll";
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline Bytes library_resource(std::string const& name, Bytes const& dll)
{
    Bytes out(1 + name.size() + dll.size());
    out[0] = uint8_t(name.size());
    std::copy(name.begin(), name.end(), out.begin() + 1);
    std::copy(dll.begin(), dll.end(), out.begin() + 1 + std::ptrdiff_t(name.size()));
    return out;
}

} // namespace fixture_libraries
