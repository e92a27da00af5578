// text/encodings/code_page_char_tables.cpp
//
// The per-encoding lead-byte and case tables and the two position walks of
// double-byte text. The cache is keyed by encoding value (0xFFFF is looked
// up as the system encoding); its blocks are never freed, and at exit the
// map frees only its nodes.
#include "text/encodings/code_page_char_tables.h"

#include "platform/text/nls.h"
#include "runtime/memory/int_key_hash.h"
#include "runtime/memory/memory.h"
#include "text/encodings/text_encoding.h"

#include <cstring>

namespace {

IntKeyHash g_cache;   // encoding -> block address
CodePageCharTables const* g_current = nullptr;

CodePageCharTables* build(uint32_t codePage)
{
    auto* block = static_cast<CodePageCharTables*>(RuntimeAllocateBlock(sizeof(CodePageCharTables)));
    std::memset(block, 0, sizeof *block);
    for (int b = 0; b < 256; ++b) {
        if (IsDBCSLeadByteEx(codePage, BYTE(b))) {
            block->leadBytes[b] = 1;
            block->doubleByte = 1;
        }
    }
    if (!block->doubleByte) {
        // The user's ANSI rules, whatever page the encoding has.
        for (int b = 0; b < 256; ++b) {
            block->upper[b] = block->lower[b] = uint8_t(b);
            CharUpperBuffA(reinterpret_cast<char*>(&block->upper[b]), 1);
            CharLowerBuffA(reinterpret_cast<char*>(&block->lower[b]), 1);
        }
    }
    return block;
}

// Walks to character n; `end` asks for its last byte instead of its first.
int32_t walk(TALVstring const& text, int32_t n, bool end)
{
    int32_t length = int32_t(text.Length());
    if (length == 0 || n < 1)
        return 0;
    uint8_t const* bytes = text.Bytes();
    uint8_t const* lead = CurrentCodePageCharTables().leadBytes;
    int32_t position = 1;
    int32_t count = 0;
    while (position <= length) {
        int32_t width = 1 + lead[bytes[position - 1]];
        if (++count == n)
            return end ? position + width - 1 : position;
        position += width;
    }
    return position;   // length + 1, or + 2 after a lead byte at the very end
}

} // namespace

bool GetCodePageCharTables(uint32_t encoding)
{
    if (encoding == kEncodingUnknown)
        encoding = GetSystemEncoding();
    uint32_t address = 0;
    if (g_cache.Lookup(encoding, &address)) {
        g_current = reinterpret_cast<CodePageCharTables const*>(uintptr_t(address));
        return g_current->doubleByte != 0;
    }
    uint32_t codePage = 0;
    if (!EncodingToCodePage(encoding, 0, 0, &codePage))
        return false;
    CodePageCharTables* block = build(codePage);
    static_assert(sizeof(uintptr_t) == sizeof(uint32_t), "blocks are kept by 32-bit address");
    g_cache.Set(encoding, uint32_t(reinterpret_cast<uintptr_t>(block)));
    g_current = block;
    return block->doubleByte != 0;
}

bool GetSystemCodePageCharTables() { return GetCodePageCharTables(GetSystemEncoding()); }

void SelectCodePageCharTables(CodePageCharTables const* block)
{
    if (block)
        g_current = block;
}

CodePageCharTables const& CurrentCodePageCharTables()
{
    if (!g_current)
        GetSystemCodePageCharTables();
    if (!g_current) {
        // A system encoding without a code page: plain bytes, no case.
        static CodePageCharTables const plain = [] {
            CodePageCharTables t {};
            for (int b = 0; b < 256; ++b)
                t.upper[b] = t.lower[b] = uint8_t(b);
            return t;
        }();
        return plain;
    }
    return *g_current;
}

int32_t DBCSCharStartPosition(TALVstring const& text, int32_t n) { return walk(text, n, false); }

int32_t DBCSCharEndPosition(TALVstring const& text, int32_t n) { return walk(text, n, true); }
