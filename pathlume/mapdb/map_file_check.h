// The map files of the data folder against their own heads, indexes and counts
// (formats/map_file_lengths.h): one cut short is refused where the map is opened,
// at the program's start and by every tool, as a missing one is.
#pragma once

#include <string>

// Whether the road-network containers are checked too ("mapdata1.biz",
// "mapdatat.biz", "mapdata2.biz"); the map database checks their blocks itself as it
// reads their heads.
enum class ContainerCheck { kWith, kWithout };

// The first map file in g_dataFolder shorter than its structure says, or empty.
// Missing files and files of another format are left to their readers.
std::u16string FirstCutMapFile(ContainerCheck containers);
// Shows "Invalid or Missing Data file: NAME" for the first cut file: 0, or 1 when
// one is cut.
int RefuseCutMapFiles(ContainerCheck containers, std::u16string* cutFile = nullptr);

// A tool's line for a map folder the database refused: "FOLDER: the map database
// cannot open az.bin (the box's text)", "the files" when no one file was refused.
std::string MapOpenFailureText(const std::string& folder, const std::u16string& refusedFile,
                               std::string box);
