// tools/pe_dll_builder/main.cpp: the program talvex_pe_dll_builder.
#include "tools/pe_dll_builder/pe_dll_builder.h"

int main(int argc, char** argv) { return dlltool::DllBuilderMain(argc, argv); }
