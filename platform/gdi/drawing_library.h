// Cairo (with the fontconfig it calls), FreeType and ISA-L (the PNG writer's deflate),
// loaded when the first drawing call needs them (platform/kernel/late_library.h): the
// tools that draw nothing never load them. The programs that draw carry Cairo and
// FreeType themselves (kLinkedDrawing). Every drawing source includes this header after
// any other Cairo or FreeType header; a function missing from the tables below does not
// link.
#pragma once

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <isa-l/igzip_lib.h>
#include FT_FREETYPE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H

#include "platform/kernel/late_library.h"

namespace platform::gdi {

// Each returns the one LateLibrary for its library, created on the first call and never destroyed.
// All the macros below that name the same getter therefore share one object, however many sources
// use them.
LateLibrary& CairoLibrary();
// Given the same kLinkedDrawing table as CairoLibrary(), which lists the functions of both
// libraries.
LateLibrary& FreeTypeLibrary();
// Built from the library name alone, with no linked table, so the deflate calls below have nothing
// like kLinkedDrawing to draw on.
LateLibrary& DeflateLibrary();

// Cairo's and FreeType's functions of the tables below, when the executable carries
// both libraries (pathlume_drawing_program, platform/gdi/CMakeLists.txt). Weak: null
// in one that does not, which opens them.
[[gnu::weak]] extern const LinkedFunction kLinkedDrawing[];

}  // namespace platform::gdi

// clang-format off
#define isal_deflate(...) PLATFORM_LATE_CALL(platform::gdi::DeflateLibrary(), isal_deflate)(__VA_ARGS__)
// Each macro here has one form: the call isal_deflate_init(&stream) becomes
// PLATFORM_LATE_CALL(platform::gdi::DeflateLibrary(), isal_deflate_init)(&stream). A function-like
// macro is not expanded again inside its own replacement, so the second argument stays the plain
// symbol name. The fully qualified getter lets a call stand in any namespace. The name must match
// the C symbol exactly, since that token is all PLATFORM_LATE_CALL gets to find the function.
#define isal_deflate_init(...) PLATFORM_LATE_CALL(platform::gdi::DeflateLibrary(), isal_deflate_init)(__VA_ARGS__)
// Only a name followed by an opening parenthesis is rewritten. A function named without a call is
// the plain symbol and skips the late library; this includes one passed as a destroy callback or
// one whose address is taken. Such a use needs a small function that makes the call through the
// macro instead.
#define cairo_arc(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_arc)(__VA_ARGS__)
// These definitions must come after the Cairo, FreeType and fontconfig headers are read. A
// prototype such as void cairo_clip (cairo_t *cr) seen later would itself be rewritten into a late
// call and no longer declare the function, which is why this header includes them all before
// defining anything.
#define cairo_clip(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_clip)(__VA_ARGS__)
#define cairo_close_path(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_close_path)(__VA_ARGS__)
#define cairo_create(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_create)(__VA_ARGS__)
#define cairo_destroy(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_destroy)(__VA_ARGS__)
#define cairo_fill(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_fill)(__VA_ARGS__)
#define cairo_font_face_set_user_data(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_font_face_set_user_data)(__VA_ARGS__)
#define cairo_font_options_create(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_font_options_create)(__VA_ARGS__)
#define cairo_font_options_set_antialias(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_font_options_set_antialias)(__VA_ARGS__)
#define cairo_font_options_set_hint_metrics(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_font_options_set_hint_metrics)(__VA_ARGS__)
#define cairo_font_options_set_subpixel_order(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_font_options_set_subpixel_order)(__VA_ARGS__)
#define cairo_format_stride_for_width(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_format_stride_for_width)(__VA_ARGS__)
#define cairo_ft_font_face_create_for_ft_face(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_ft_font_face_create_for_ft_face)(__VA_ARGS__)
#define cairo_ft_font_face_set_synthesize(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_ft_font_face_set_synthesize)(__VA_ARGS__)
#define cairo_get_source(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_get_source)(__VA_ARGS__)
#define cairo_image_surface_create(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_image_surface_create)(__VA_ARGS__)
// The surface draws into memory the caller owns, laid out with the stride from
// cairo_format_stride_for_width. That memory must stay valid until the surface is destroyed.
#define cairo_image_surface_create_for_data(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_image_surface_create_for_data)(__VA_ARGS__)
#define cairo_image_surface_create_from_png_stream(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_image_surface_create_from_png_stream)(__VA_ARGS__)
#define cairo_image_surface_get_data(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_image_surface_get_data)(__VA_ARGS__)
#define cairo_image_surface_get_height(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_image_surface_get_height)(__VA_ARGS__)
#define cairo_image_surface_get_stride(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_image_surface_get_stride)(__VA_ARGS__)
#define cairo_image_surface_get_width(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_image_surface_get_width)(__VA_ARGS__)
#define cairo_line_to(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_line_to)(__VA_ARGS__)
#define cairo_mask_surface(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_mask_surface)(__VA_ARGS__)
// Fills a cairo_matrix_t the caller owns and needs no context, yet it still goes through
// CairoLibrary() like every other Cairo call.
#define cairo_matrix_init_translate(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_matrix_init_translate)(__VA_ARGS__)
#define cairo_new_path(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_new_path)(__VA_ARGS__)
#define cairo_paint(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_paint)(__VA_ARGS__)
#define cairo_pattern_create_for_surface(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_pattern_create_for_surface)(__VA_ARGS__)
#define cairo_pattern_destroy(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_pattern_destroy)(__VA_ARGS__)
#define cairo_pattern_set_extend(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_pattern_set_extend)(__VA_ARGS__)
#define cairo_pattern_set_filter(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_pattern_set_filter)(__VA_ARGS__)
#define cairo_pattern_set_matrix(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_pattern_set_matrix)(__VA_ARGS__)
#define cairo_rectangle(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_rectangle)(__VA_ARGS__)
#define cairo_restore(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_restore)(__VA_ARGS__)
#define cairo_rotate(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_rotate)(__VA_ARGS__)
#define cairo_save(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_save)(__VA_ARGS__)
#define cairo_scale(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_scale)(__VA_ARGS__)
#define cairo_set_antialias(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_set_antialias)(__VA_ARGS__)
#define cairo_set_dash(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_set_dash)(__VA_ARGS__)
#define cairo_set_fill_rule(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_set_fill_rule)(__VA_ARGS__)
#define cairo_set_font_face(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_set_font_face)(__VA_ARGS__)
#define cairo_set_font_options(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_set_font_options)(__VA_ARGS__)
#define cairo_set_font_size(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_set_font_size)(__VA_ARGS__)
#define cairo_set_line_cap(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_set_line_cap)(__VA_ARGS__)
#define cairo_set_line_join(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_set_line_join)(__VA_ARGS__)
#define cairo_set_line_width(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_set_line_width)(__VA_ARGS__)
#define cairo_set_source(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_set_source)(__VA_ARGS__)
#define cairo_set_source_rgb(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_set_source_rgb)(__VA_ARGS__)
#define cairo_set_source_rgba(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_set_source_rgba)(__VA_ARGS__)
#define cairo_set_source_surface(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_set_source_surface)(__VA_ARGS__)
// The glyph indices passed here belong to the face set with cairo_set_font_face; an index taken
// from another face draws a different glyph.
#define cairo_show_glyphs(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_show_glyphs)(__VA_ARGS__)
#define cairo_stroke(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_stroke)(__VA_ARGS__)
#define cairo_surface_destroy(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_surface_destroy)(__VA_ARGS__)
// When pixels are read or written directly through cairo_image_surface_get_data, Cairo expects a
// flush before that access and cairo_surface_mark_dirty after a write, so that its cached state
// and the memory agree.
#define cairo_surface_flush(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_surface_flush)(__VA_ARGS__)
#define cairo_surface_mark_dirty(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_surface_mark_dirty)(__VA_ARGS__)
// Cairo constructors report failure through the returned object's status rather than a null
// pointer. A surface made from bad sizes or an unreadable PNG stream is an error surface, found
// out only by this call.
#define cairo_surface_status(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_surface_status)(__VA_ARGS__)
#define cairo_translate(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), cairo_translate)(__VA_ARGS__)
// Fontconfig has no getter of its own: its functions go through CairoLibrary(), the same object as
// Cairo's. A new Fc function is added here under that getter, not under a separate library.
#define FcCharSetAddChar(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), FcCharSetAddChar)(__VA_ARGS__)
#define FcCharSetCreate(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), FcCharSetCreate)(__VA_ARGS__)
#define FcCharSetDestroy(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), FcCharSetDestroy)(__VA_ARGS__)
#define FcCharSetHasChar(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), FcCharSetHasChar)(__VA_ARGS__)
#define FcConfigSubstitute(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), FcConfigSubstitute)(__VA_ARGS__)
#define FcDefaultSubstitute(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), FcDefaultSubstitute)(__VA_ARGS__)
#define FcFontMatch(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), FcFontMatch)(__VA_ARGS__)
#define FcPatternAddCharSet(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), FcPatternAddCharSet)(__VA_ARGS__)
#define FcPatternAddInteger(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), FcPatternAddInteger)(__VA_ARGS__)
#define FcPatternAddString(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), FcPatternAddString)(__VA_ARGS__)
#define FcPatternCreate(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), FcPatternCreate)(__VA_ARGS__)
#define FcPatternDestroy(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), FcPatternDestroy)(__VA_ARGS__)
#define FcPatternGetCharSet(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), FcPatternGetCharSet)(__VA_ARGS__)
#define FcPatternGetInteger(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), FcPatternGetInteger)(__VA_ARGS__)
#define FcPatternGetString(...) PLATFORM_LATE_CALL(platform::gdi::CairoLibrary(), FcPatternGetString)(__VA_ARGS__)
// FreeType functions go through FreeTypeLibrary(). Object-like names used in include lines, such
// as FT_FREETYPE_H, are not touched by these function-like macros.
#define FT_Activate_Size(...) PLATFORM_LATE_CALL(platform::gdi::FreeTypeLibrary(), FT_Activate_Size)(__VA_ARGS__)
#define FT_Done_Face(...) PLATFORM_LATE_CALL(platform::gdi::FreeTypeLibrary(), FT_Done_Face)(__VA_ARGS__)
#define FT_Done_Size(...) PLATFORM_LATE_CALL(platform::gdi::FreeTypeLibrary(), FT_Done_Size)(__VA_ARGS__)
#define FT_Get_Char_Index(...) PLATFORM_LATE_CALL(platform::gdi::FreeTypeLibrary(), FT_Get_Char_Index)(__VA_ARGS__)
#define FT_Get_Sfnt_Table(...) PLATFORM_LATE_CALL(platform::gdi::FreeTypeLibrary(), FT_Get_Sfnt_Table)(__VA_ARGS__)
#define FT_Init_FreeType(...) PLATFORM_LATE_CALL(platform::gdi::FreeTypeLibrary(), FT_Init_FreeType)(__VA_ARGS__)
#define FT_Load_Glyph(...) PLATFORM_LATE_CALL(platform::gdi::FreeTypeLibrary(), FT_Load_Glyph)(__VA_ARGS__)
#define FT_New_Memory_Face(...) PLATFORM_LATE_CALL(platform::gdi::FreeTypeLibrary(), FT_New_Memory_Face)(__VA_ARGS__)
#define FT_New_Size(...) PLATFORM_LATE_CALL(platform::gdi::FreeTypeLibrary(), FT_New_Size)(__VA_ARGS__)
// To call another function, add a line of this same form under the getter for the library that
// holds it. Anywhere it is called without such a line, the plain symbol is referenced.
#define FT_Set_Char_Size(...) PLATFORM_LATE_CALL(platform::gdi::FreeTypeLibrary(), FT_Set_Char_Size)(__VA_ARGS__)
// clang-format on
