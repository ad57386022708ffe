# Writes the table of the characters that are numbers (formats/unicode_numbers.h) from
# the Unicode Character Database: decimal digits (Nd) as runs of consecutive values,
# and the other number signs (No, Nl) as runs of code points.
#   cmake -DDATA=UnicodeData.txt -DAGE=DerivedAge.txt -DOUT=FILE -P unicode_numbers.cmake
# Decided: a table made at build time, because ICU, which answered these two
# questions, put its library and the shared C++ runtime into every tool's and the
# program's start.
foreach(input DATA AGE OUT)
  if(NOT ${input})
    message(FATAL_ERROR "unicode_numbers.cmake: give -D${input}=")
  endif()
endforeach()

file(STRINGS "${AGE}" age_head LIMIT_COUNT 1)
if(NOT age_head MATCHES "DerivedAge-([0-9]+\\.[0-9]+\\.[0-9]+)")
  message(FATAL_ERROR "unicode_numbers.cmake: ${AGE} names no Unicode version")
endif()
set(version "${CMAKE_MATCH_1}")

# Code point;name;category;...;decimal digit value;... (fields 0, 2 and 6).
file(STRINGS "${DATA}" lines REGEX "^[0-9A-F]+;[^;]*;N[dlo];")
if(NOT lines)
  message(FATAL_ERROR "unicode_numbers.cmake: ${DATA} holds no number characters")
endif()

set(rows "")
set(count 0)
set(first -1)
set(last -2)
set(first_digit -1)
set(last_digit -2)
macro(close_run)
  if(first GREATER_EQUAL 0)
    math(EXPR first_hex "${first}" OUTPUT_FORMAT HEXADECIMAL)
    math(EXPR last_hex "${last}" OUTPUT_FORMAT HEXADECIMAL)
    string(APPEND rows "    {${first_hex}, ${last_hex}, ${first_digit}},\n")
    math(EXPR count "${count} + 1")
  endif()
endmacro()
foreach(line IN LISTS lines)
  string(REPLACE ";" "|" line "${line}")
  string(REGEX MATCH "^([0-9A-F]+)\\|[^|]*\\|(N[dlo])\\|[^|]*\\|[^|]*\\|[^|]*\\|([0-9]*)\\|" _
               "${line}")
  math(EXPR code "0x${CMAKE_MATCH_1}")
  if(CMAKE_MATCH_2 STREQUAL "Nd")
    if(CMAKE_MATCH_3 STREQUAL "")
      message(FATAL_ERROR "unicode_numbers.cmake: digit ${CMAKE_MATCH_1} has no value")
    endif()
    set(digit ${CMAKE_MATCH_3})
  else()
    set(digit -1)
  endif()
  math(EXPR next_code "${last} + 1")
  if(digit EQUAL -1)
    set(next_digit -1)
  else()
    math(EXPR next_digit "${last_digit} + 1")
  endif()
  # A run goes on while the code points follow one another and, for digits, their
  # values do too.
  if(NOT (code EQUAL next_code AND digit EQUAL next_digit AND
          ((digit EQUAL -1) EQUAL (first_digit EQUAL -1))))
    close_run()
    set(first ${code})
    set(first_digit ${digit})
  endif()
  set(last ${code})
  set(last_digit ${digit})
endforeach()
close_run()

file(WRITE "${OUT}.new"
  "// Made at build time by cmake/unicode_numbers.cmake from the Unicode Character\n"
  "// Database ${version}; do not edit.\n"
  "inline constexpr char kNumberTableVersion[] = \"${version}\";\n"
  "inline constexpr NumberRun kNumberRuns[${count}] = {\n"
  "${rows}"
  "};\n")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
