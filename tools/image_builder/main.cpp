// tools/image_builder/main.cpp: the program talvex_image_builder.
#include "tools/image_builder/builder_command.h"

int main(int argc, char** argv) { return imagetool::ImageBuilderMain(argc, argv); }
