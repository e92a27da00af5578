// runtime/image/image_loader.h
//
// The loader of the application image: it finds the image appended to the
// running executable (or the six .dat files of development mode in the
// current directory), reads its parts, links the code against the runtime's
// symbol table and other libraries, relocates it, registers its resources and
// options, and calls its entry code.
#pragma once

#include "runtime/strings/string_record.h"

#include <cstdint>

enum class ImageRun {
    Ran,         // the entry code ran and returned
    NotLoaded,   // nothing could be loaded; the reason has been reported
};

ImageRun LoadApplicationImage();

// Reads a whole file of the current directory; null and size 0 when it is
// missing, empty or cannot be read. The block is released with RuntimeDisposePtr.
uint8_t* ReadWholeFile(char const* fileName, uint32_t* size);

// The three passes over the parts, on the loader's current code and data.
// Linking keeps every write inside the code and data and is false when a
// record cannot be linked (a chain that fails its walk, a word or literal
// out of place, a literal's foreign buffer pointer): such an image must not
// run. A name that is not exported is reported and does not fail it: its
// sites are linked to a trap that names it and ends the process if called.
bool LinkImageImports(uint8_t const* records, uint32_t size);
void RegisterImageResources(uint8_t const* records, uint32_t size, uint32_t filePosition);
void ApplyImageOptions(uint8_t const* records, uint32_t size);

// Maps a code address to the application method that contains it.
bool LoaderLookupSymbol(void const* address, TALVstring* name, uint32_t* offset);
uint8_t* LoaderGetDataBlock();

// The option text of the image, nil when none was given.
TALVstring const& LoaderOptionText();
bool LoaderOptionGiven();

// Points the loader at code and data that a test made, with their symbols
// part; the passes above then work on them.
void LoaderSetImageForTesting(uint8_t* code, uint32_t codeSize, uint8_t* data, uint32_t dataSize,
                              uint8_t const* symbols, uint32_t symbolsSize);
