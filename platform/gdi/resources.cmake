# pathlume_add_resources(<target> DIR <res folder> [NAME <module name>] [MAIN]
#                        [SETS <screen set>...])
#
# Builds a program's resource module into <target> (an executable): every image of the
# table <res folder>/resources.md is rasterised from its SVG with rsvg-convert for each
# screen set (QVGA at the size in the table, VGA at twice that); the icons' PNGs, the
# bitmaps packed by pack_bitmap and the string table <res folder>/strings.txt are
# embedded as data that registers itself when the program starts. MAIN marks the program's own module (the one a null instance
# reaches). SETS defaults to QVGA VGA; at run time the set whose dpi matches the
# screen's is used (VGA at 192 dpi). The target is linked with gdi (keyword form).
# IMAGES_FOLDER <variable> names the folder of the rasterised PNGs
# (<folder>/<set>/<kind>_<id>.png).
#
# resources.md rows:  | id | bitmap or icon | file.svg | width | height | role |
# strings.txt lines:  <id> "<text>"   (C escapes \n \r \t \\ \" only; # starts a comment)

find_program(RSVG_CONVERT rsvg-convert REQUIRED)

function(pathlume_add_resources target)
  cmake_parse_arguments(RES "MAIN" "DIR;NAME;IMAGES_FOLDER" "SETS" ${ARGN})
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/embed_resources.cmake)
  if(NOT RES_DIR)
    message(FATAL_ERROR "pathlume_add_resources(${target}): DIR is required")
  endif()
  if(NOT RES_NAME)
    set(RES_NAME ${target})
  endif()
  if(NOT RES_SETS)
    set(RES_SETS QVGA VGA)
  endif()
  set(table ${RES_DIR}/resources.md)
  set(strings ${RES_DIR}/strings.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})

  file(STRINGS ${table} rows REGEX "^\\|[ ]*[0-9]+[ ]*\\|")
  # The images depend on the table's folder alone: every program built from one
  # folder shares one rasterised copy, made by the first call's target.
  string(MD5 folder_key "${RES_DIR}")
  string(SUBSTRING ${folder_key} 0 12 folder_key)
  set(images ${CMAKE_BINARY_DIR}/resources/images/${RES_NAME}-${folder_key})
  set(images_target pathlume_images_${folder_key})
  if(RES_IMAGES_FOLDER)
    set(${RES_IMAGES_FOLDER} ${images} PARENT_SCOPE)
  endif()
  set(new_images)
  get_property(rasterised GLOBAL PROPERTY PATHLUME_RASTERISED_IMAGES)
  set(embedded)
  set(entries)
  set(seen)
  foreach(row IN LISTS rows)
    if(NOT row MATCHES "^\\|[ ]*([0-9]+)[ ]*\\|[ ]*(bitmap|icon)[ ]*\\|[ ]*([A-Za-z0-9_.-]+\\.svg)[ ]*\\|[ ]*([0-9]+)[ ]*\\|[ ]*([0-9]+)[ ]*\\|")
      message(FATAL_ERROR "${table}: cannot read the row: ${row}")
    endif()
    set(id ${CMAKE_MATCH_1})
    set(kind ${CMAKE_MATCH_2})
    set(svg ${RES_DIR}/${CMAKE_MATCH_3})
    set(width ${CMAKE_MATCH_4})
    set(height ${CMAKE_MATCH_5})
    if("${kind}:${id}" IN_LIST seen)
      message(FATAL_ERROR "${table}: ${kind} ${id} is listed twice")
    endif()
    if(id GREATER 65535)
      message(FATAL_ERROR "${table}: ${kind} ${id}: ids run to 65535")
    endif()
    if(NOT EXISTS ${svg})
      message(FATAL_ERROR "${table}: ${kind} ${id}: ${svg} does not exist")
    endif()
    list(APPEND seen "${kind}:${id}")
    foreach(set IN LISTS RES_SETS)
      if(set STREQUAL "QVGA")
        set(scale 1)
      elseif(set STREQUAL "VGA")
        set(scale 2)
      else()
        message(FATAL_ERROR "pathlume_add_resources(${target}): unknown screen set ${set}")
      endif()
      math(EXPR w "${width} * ${scale}")
      math(EXPR h "${height} * ${scale}")
      set(png ${images}/${set}/${kind}_${id}.png)
      # Bitmaps are opaque: what the drawing leaves transparent becomes white, the
      # colour key of the screens; they are embedded as the packed pixels a load
      # inflates in one call. Icons keep their alpha, in the PNG.
      if(kind STREQUAL "bitmap")
        set(file ${png}.pixels)
        set(background --background-color=white)
        set(pack COMMAND pack_bitmap ${png} ${file})
        set(outputs ${png} ${file})
      else()
        set(file ${png})
        set(background)
        set(pack)
        set(outputs ${png})
      endif()
      if(NOT png IN_LIST rasterised)
        add_custom_command(
          OUTPUT ${outputs}
          COMMAND ${CMAKE_COMMAND} -E make_directory ${images}/${set}
          COMMAND ${RSVG_CONVERT} --width=${w} --height=${h} ${background} --format=png
                  --output=${png} ${svg}
          ${pack}
          DEPENDS ${svg} pack_bitmap
          COMMENT "Rasterising ${RES_NAME} ${kind} ${id} for ${set}"
          VERBATIM)
        list(APPEND new_images ${outputs})
      endif()
      list(APPEND embedded ${file})
      list(APPEND entries "${set}|${kind}|${id}|${w}|${h}|${file}")
    endforeach()
  endforeach()

  if(new_images)
    set_property(GLOBAL APPEND PROPERTY PATHLUME_RASTERISED_IMAGES ${new_images})
    if(TARGET ${images_target})
      # A later call asked for a screen set the first did not.
      set(images_target ${images_target}_${target})
    endif()
    add_custom_target(${images_target} DEPENDS ${new_images})
    set_property(GLOBAL APPEND PROPERTY PATHLUME_IMAGES_TARGETS_${folder_key} ${images_target})
  endif()
  get_property(image_targets GLOBAL PROPERTY PATHLUME_IMAGES_TARGETS_${folder_key})

  # The module's source depends on the folder, the name, MAIN and the screen sets
  # alone: every program asking for the same module links one copy, generated and
  # compiled once.
  list(JOIN RES_SETS "," sets_argument)
  if(RES_MAIN)
    set(main 1)
  else()
    set(main 0)
  endif()
  string(MD5 module_key "${RES_DIR}|${RES_NAME}|${main}|${sets_argument}")
  string(SUBSTRING ${module_key} 0 12 module_key)
  set(module pathlume_resources_${module_key})
  if(NOT TARGET ${module})
    set(out ${CMAKE_BINARY_DIR}/resources/modules/${RES_NAME}-${module_key})
    set(generated ${out}/resources.cpp)
    set(list_file ${out}/images.txt)
    list(JOIN entries "\n" entry_text)
    file(CONFIGURE OUTPUT ${list_file} CONTENT "${entry_text}\n")
    set(string_depends)
    if(EXISTS ${strings})
      set(string_depends ${strings})
    endif()
    add_custom_command(
      OUTPUT ${generated}
      COMMAND ${CMAKE_COMMAND} -DNAME=${RES_NAME} -DMAIN=${main} -DSETS=${sets_argument}
              -DIMAGES=${list_file} -DSTRINGS=${strings} -DOUTPUT=${generated}
              -P ${script}
      DEPENDS ${embedded} ${list_file} ${string_depends} ${script}
      COMMENT "Embedding the ${RES_NAME} resources"
      VERBATIM)
    add_library(${module} OBJECT ${generated})
    target_link_libraries(${module} PRIVATE gdi)
    add_dependencies(${module} ${image_targets})
  endif()
  target_link_libraries(${target} PRIVATE ${module} gdi)
endfunction()
