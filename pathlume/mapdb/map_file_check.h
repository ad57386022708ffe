// The map files of the data folder against their own magics, heads, indexes and
// counts, and the road containers against each other (formats/map_file_lengths.h):
// one cut short, of another kind or version, or holding another file of the set or
// of another map, is refused where the map is opened, at the program's start and by
// every tool, as a missing one is. One verdict for one folder, at every reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/map_file_lengths.h"

// A container's blocks inflated to their chunks for one check, as the map database
// inflates a cell. One stream serves all of a check's blocks: a stream for each block
// spent most of the check reserving and releasing its memory.
formats::map_files::BlockInflater CheckedBlockInflater();

// The first map file in g_dataFolder shorter than its structure says (kCut), not of
// its own kind (kUnrecognised) or not the file its name says (kMisplaced); its name
// is empty when there is none. Missing files are left to their readers.
// Every block of the grid files is inflated: a block that does not inflate refuses
// the folder at every reader, not only at one that happens to read its cell.
// kWithout: a container cut short or of another kind is left to the map database,
// which checks their heads itself in its own words; a container in another's place,
// longer than its structure or with a block that does not inflate is refused all
// the same.
enum class ContainerCheck { kWith, kWithout };

formats::map_files::LengthCheck FirstRefusedMapFile(ContainerCheck containers);
// Shows the box for the first refused file, as the data-file checks word it:
// "Invalid or Missing Data file: NAME" for a cut or misplaced one, "Wrong File
// Version Data file: NAME: FOUND != EXPECTED" for one of another kind. 0, or 1 when
// one is refused.
int RefuseDamagedMapFiles(ContainerCheck containers, std::u16string* refusedFile = nullptr);

// A tool's line for a map folder the database refused: "FOLDER: the map database
// cannot open az.bin (the box's text)", "the files" when no one file was refused.
std::string MapOpenFailureText(const std::string& folder, const std::u16string& refusedFile,
                               std::string box);
