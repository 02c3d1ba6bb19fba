/*
 * Declares the "font" subcommand's options into a FontCommandOptions and later runs the conversion
 * from that same struct. The output's suffix picks a binary .font or a source file. The ranges are
 * parsed, each --bdf file is read in order, and font_build assembles the glyphs. The bytes go to
 * OUT.tmp, which is then renamed onto OUT, so a failed write leaves OUT untouched.
 */
#include "font_command.h"

#include "font_convert.h"

#include <stdio.h>

#include <fstream>

CLI::App* font_command_add(CLI::App& app, FontCommandOptions& o) {
    CLI::App* f = app.add_subcommand(
        "font", "Convert a bitmap font (BDF) to a .font file or a compiled-in font source (.cpp)");
    f->add_option("OUT", o.out, "Output: NAME.font (binary font file) or NAME.cpp (compiled-in font)")->required();
    f->add_option("--bdf", o.bdf, "Source font in BDF (repeatable; a glyph comes from the first that has it)")
        ->required();
    f->add_option("--range", o.ranges, "Code points, e.g. 0x20-0x7E,0xA0,0x410-0x44F")->required();
    f->add_option("--line-height", o.line_height, "Line height in pixels")->required()->check(CLI::Range(1, 255));
    f->add_option("--base-line", o.base_line, "Base line, pixels above the bottom of the line")
        ->required()
        ->check(CLI::Range(0, 254));
    f->add_option("--size", o.size, "Nominal size in pixels (default: line height less base line)")
        ->check(CLI::Range(0, 255));
    f->add_option("--name", o.name, "Symbol of the compiled-in font (.cpp output)");
    f->add_flag("--report", o.report, "List the glyphs not taken from the first source");
    return f;
}

static int font_fail(const char* program, const std::string& text) {
    fprintf(stderr, "%s font: %s\n", program, text.c_str());
    return 1;
}

static bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

int font_command_run(const FontCommandOptions& o, const char* program) {
    using namespace font_convert;
    // ".c" is taken as source output too.
    bool source = ends_with(o.out, ".cpp") || ends_with(o.out, ".c");
    if(!source && !ends_with(o.out, ".font")) return font_fail(program, o.out + ": the output must end in .font or .cpp");
    if(source && o.name.empty()) return font_fail(program, "a .cpp output needs --name");
    std::string error;
    std::vector<uint32_t> cps;
    if(!parse_ranges(o.ranges, &cps, &error)) return font_fail(program, "--range: " + error);
    // Sources keep the --bdf order, which lets the first file that has a glyph win.
    std::vector<BdfFont> sources(o.bdf.size());
    for(size_t i = 0; i < o.bdf.size(); i++)
        if(!bdf_read(o.bdf[i], &sources[i], &error)) return font_fail(program, error);
    Font font;
    if(!font_build(sources, cps, o.line_height, o.base_line, &font, &error)) return font_fail(program, error);
    font.size = o.size ? o.size : o.line_height - o.base_line;

    if(o.report) {
        // Derived glyphs carry a "derived: …" origin, so they are listed as well.
        for(const auto& kv : font.glyphs)
            if(kv.second.origin != o.bdf[0]) printf("U+%04X %s\n", (unsigned)kv.first, kv.second.origin.c_str());
    }

    std::string tmp = o.out + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if(!out) return font_fail(program, tmp + ": cannot be written");
        if(source) {
            std::string comment = "From";
            // Only file names are kept: "fonts/6x13.bdf" gives "6x13.bdf". With no slash, npos + 1
            // wraps to 0 and the whole name stays.
            for(const std::string& b : o.bdf) comment += " " + b.substr(b.find_last_of('/') + 1);
            out << font_write_source(font, o.name, comment);
        } else {
            std::vector<uint8_t> bin = font_write_binary(font);
            out.write((const char*)bin.data(), (std::streamsize)bin.size());
        }
        // The inner scope closes the file before the rename.
        if(!out.flush()) return font_fail(program, tmp + ": cannot be written");
    }
    if(rename(tmp.c_str(), o.out.c_str()) != 0) return font_fail(program, o.out + ": cannot be written");
    return 0;
}
