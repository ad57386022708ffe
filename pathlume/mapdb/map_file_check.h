// The map files of the data folder against their own magics, heads, indexes and
// counts (formats/map_file_lengths.h): one cut short, or of another kind or version,
// is refused where the map is opened, at the program's start and by every tool, as a
// missing one is.
#pragma once

#include <string>

#include "formats/map_file_lengths.h"

// Whether the road-network containers are checked too ("mapdata1.biz",
// "mapdatat.biz", "mapdata2.biz"); the map database checks their blocks itself as it
// reads their heads.
enum class ContainerCheck { kWith, kWithout };

// The first map file in g_dataFolder shorter than its structure says (kCut) or not
// of its own kind (kUnrecognised); its name is empty when there is none. Missing
// files are left to their readers.
formats::map_files::LengthCheck FirstRefusedMapFile(ContainerCheck containers);
// Shows the box for the first refused file, as the data-file checks word it:
// "Invalid or Missing Data file: NAME" for a cut one, "Wrong File Version Data file:
// NAME: FOUND != EXPECTED" for one of another kind. 0, or 1 when one is refused.
int RefuseDamagedMapFiles(ContainerCheck containers, std::u16string* refusedFile = nullptr);

// A tool's line for a map folder the database refused: "FOLDER: the map database
// cannot open az.bin (the box's text)", "the files" when no one file was refused.
std::string MapOpenFailureText(const std::string& folder, const std::u16string& refusedFile,
                               std::string box);
