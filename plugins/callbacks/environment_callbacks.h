// plugins/callbacks/environment_callbacks.h
//
// The callbacks of the plug-in interface about the running program, string
// encodings, events and interfaces of objects, data sources and the
// graphics, picture and movie entry points, which a console program answers
// with empty values.
//
// Data sources: plug-in engines register an opener under a type name; the
// newest registration of a name (case ignored) is the one used.
#pragma once

#include "runtime/objects/class_definitions.h"
#include "runtime/talvex_abi.h"

#include <cstdint>

using DataSourceOpener = RuntimeObject* (*)(void const* data, int32_t length);

extern "C" {
bool TALVInDebugMode();
bool TALVinRuntime();
void TALVYieldToTL();
uint32_t TALVGetStackLimit();
void TALVSetStackLimit(uint32_t limit);
int32_t TALVGetWin32Charset();
StringRecord* TALVGetCommandLineForUnix();
StringRecord* PluginInterpretConstantValue(StringRecord* text);
StringRecord* PluginDefaultControlFont();
StringRecord* PluginDefaultControlCaption();
int32_t PluginDefaultControlFontSize();
void PluginSetDelegateResolver(void* resolver);
void* GetEventInstance(RuntimeObject* object, EventDescriptor const* event);
void* GetInterfaceRoutine(RuntimeObject* object, char const* interfaceName, char const* methodName);

uint32_t TALVGetStringEncoding(StringRecord* string);
void TALVSetStringEncoding(StringRecord* string, uint32_t encoding);
uint32_t TALVGetFontEncoding(char const* fontName);
StringRecord* TALVConvertString(StringRecord* string, uint32_t encoding);
void TALVStripAmpersands(StringRecord** variable);

void RegisterDataSource(char const* typeName, DataSourceOpener opener);
void RegisterDataSourceInterface(void const* value);
void DesignAddDataSource(void const* value);
// The opener of the newest data source of that type name, called with the
// data; nil when no name matches.
RuntimeObject* OpenRegisteredDataSource(StringRecord* typeName, void const* data, int32_t length);
void* TALVDBConnectionDialogCreate();
void* TALVDBConnectionDialogShow(void* dialog);
void TALVDBConnectionDialogAddField(void* dialog);
void TALVDBConnectionDialogDelete(void* dialog);

void* TALVGetPictureMask(void* picture);
void* TALVGetControlGraphics(void* control);
void* TALVGetControlGraphicsWithDC(void* control, void* dc);
void* TALVBuildPictureFromPictureDescription(void const* description);
void* TALVBuildPictureFromGWorld(void* world);
void* TALVBuildPictureFromDIB(void* dib);
void* TALVBuildPictureFromBuffer(void const* buffer);
void* getMovieMovie(void* movie);
void* buildMovie(void* movie);
void* getMoviePlayerController(void* movie);
void* newPicture(int32_t width, int32_t height, int32_t depth);
void* pluginPictureGraphicsGetter(void* picture, int32_t parameter);
uint32_t TALVGraphicsDC(void* graphics);
int32_t TALVenterMovies();
int32_t RuntimeGraphicsTextHeight(void* graphics);
int32_t RuntimeGraphicsTextAscent(void* graphics);
int32_t RuntimeGraphicsStringWidth(void* graphics, StringRecord* text);
int32_t RuntimeGraphicsStringHeight(void* graphics, StringRecord* text, int32_t width);
bool TALVLockPictureDescription(void* picture, void* description);
void TALVSetGraphicsStyle(void* graphics);
void TALVSetMovieMovie(void* movie, void* value);
void TALVPictureClearCache(void* picture);
void lockPictureDescription(void* picture);
void unlockPictureDescription(void* picture);
void RuntimeGraphicsDrawLine(void* graphics, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void drawPicturePrimitive(void* graphics, void* picture, int32_t value, bool flag);
void markMovieDirty(void* movie);
}

// Tests: forgets every data source.
void PluginDataSourcesResetForTesting();
