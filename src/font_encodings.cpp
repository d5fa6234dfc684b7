/*
 * Translates between single-byte font codes, glyph names and Unicode code points using constant
 * tables compiled into the program. Each predefined encoding is a 256-entry array indexed by the
 * byte, holding null where that encoding assigns no glyph. glyph_name turns a code into a name
 * through table_of, and unicode_of_name turns a name into a code point by binary search in a
 * name-sorted list whose order is checked at compile time. mac_os_roman_code maps a name back to a
 * Mac OS Roman byte, and character_set_names and in_character_set answer whether a name belongs to
 * the Latin or Symbol glyph set. The lookup structures behind the last three are built once, on
 * first call, in function-local statics and are only read afterwards, so no call has to precede
 * another.
 */
#include "font_encodings.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>
#include <vector>

namespace lumret::font_encodings {

namespace {

// StandardEncoding: 149 names; 39 is quoteright and 96 quoteleft.
constexpr std::array<const char*, 256> kStandard = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 0x00
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 0x08
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 0x10
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 0x18
    "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quoteright",  // 0x20
    "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash",  // 0x28
    "zero", "one", "two", "three", "four", "five", "six", "seven",  // 0x30
    "eight", "nine", "colon", "semicolon", "less", "equal", "greater", "question",  // 0x38
    "at", "A", "B", "C", "D", "E", "F", "G",  // 0x40
    "H", "I", "J", "K", "L", "M", "N", "O",  // 0x48
    "P", "Q", "R", "S", "T", "U", "V", "W",  // 0x50
    "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum", "underscore",  // 0x58
    "quoteleft", "a", "b", "c", "d", "e", "f", "g",  // 0x60
    "h", "i", "j", "k", "l", "m", "n", "o",  // 0x68
    "p", "q", "r", "s", "t", "u", "v", "w",  // 0x70
    "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde", nullptr,  // 0x78
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 0x80
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 0x88
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 0x90
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 0x98
    nullptr, "exclamdown", "cent", "sterling", "fraction", "yen", "florin", "section",  // 0xa0
    "currency", "quotesingle", "quotedblleft", "guillemotleft", "guilsinglleft", "guilsinglright", "fi", "fl",  // 0xa8
    nullptr, "endash", "dagger", "daggerdbl", "periodcentered", nullptr, "paragraph", "bullet",  // 0xb0
    "quotesinglbase", "quotedblbase", "quotedblright", "guillemotright", "ellipsis", "perthousand", nullptr, "questiondown",  // 0xb8
    nullptr, "grave", "acute", "circumflex", "tilde", "macron", "breve", "dotaccent",  // 0xc0
    "dieresis", nullptr, "ring", "cedilla", nullptr, "hungarumlaut", "ogonek", "caron",  // 0xc8
    "emdash", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 0xd0
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 0xd8
    nullptr, "AE", nullptr, "ordfeminine", nullptr, nullptr, nullptr, nullptr,  // 0xe0
    "Lslash", "Oslash", "OE", "ordmasculine", nullptr, nullptr, nullptr, nullptr,  // 0xe8
    nullptr, "ae", nullptr, nullptr, nullptr, "dotlessi", nullptr, nullptr,  // 0xf0
    "lslash", "oslash", "oe", "germandbls", nullptr, nullptr, nullptr, nullptr,  // 0xf8
};

// MacRomanEncoding: 208 names; 202 is a second space, and the codes of the
// mathematical and Apple-specific characters stay empty.
constexpr std::array<const char*, 256> kMacRoman = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 0x00
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 0x08
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 0x10
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 0x18
    "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quotesingle",  // 0x20
    "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash",  // 0x28
    "zero", "one", "two", "three", "four", "five", "six", "seven",  // 0x30
    "eight", "nine", "colon", "semicolon", "less", "equal", "greater", "question",  // 0x38
    "at", "A", "B", "C", "D", "E", "F", "G",  // 0x40
    "H", "I", "J", "K", "L", "M", "N", "O",  // 0x48
    "P", "Q", "R", "S", "T", "U", "V", "W",  // 0x50
    "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum", "underscore",  // 0x58
    "grave", "a", "b", "c", "d", "e", "f", "g",  // 0x60
    "h", "i", "j", "k", "l", "m", "n", "o",  // 0x68
    "p", "q", "r", "s", "t", "u", "v", "w",  // 0x70
    "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde", nullptr,  // 0x78
    "Adieresis", "Aring", "Ccedilla", "Eacute", "Ntilde", "Odieresis", "Udieresis", "aacute",  // 0x80
    "agrave", "acircumflex", "adieresis", "atilde", "aring", "ccedilla", "eacute", "egrave",  // 0x88
    "ecircumflex", "edieresis", "iacute", "igrave", "icircumflex", "idieresis", "ntilde", "oacute",  // 0x90
    "ograve", "ocircumflex", "odieresis", "otilde", "uacute", "ugrave", "ucircumflex", "udieresis",  // 0x98
    "dagger", "degree", "cent", "sterling", "section", "bullet", "paragraph", "germandbls",  // 0xa0
    "registered", "copyright", "trademark", "acute", "dieresis", nullptr, "AE", "Oslash",  // 0xa8
    nullptr, "plusminus", nullptr, nullptr, "yen", "mu", nullptr, nullptr,  // 0xb0
    nullptr, nullptr, nullptr, "ordfeminine", "ordmasculine", nullptr, "ae", "oslash",  // 0xb8
    "questiondown", "exclamdown", "logicalnot", nullptr, "florin", nullptr, nullptr, "guillemotleft",  // 0xc0
    "guillemotright", "ellipsis", "space", "Agrave", "Atilde", "Otilde", "OE", "oe",  // 0xc8
    "endash", "emdash", "quotedblleft", "quotedblright", "quoteleft", "quoteright", "divide", nullptr,  // 0xd0
    "ydieresis", "Ydieresis", "fraction", "currency", "guilsinglleft", "guilsinglright", "fi", "fl",  // 0xd8
    "daggerdbl", "periodcentered", "quotesinglbase", "quotedblbase", "perthousand", "Acircumflex", "Ecircumflex", "Aacute",  // 0xe0
    "Edieresis", "Egrave", "Iacute", "Icircumflex", "Idieresis", "Igrave", "Oacute", "Ocircumflex",  // 0xe8
    nullptr, "Ograve", "Uacute", "Ucircumflex", "Ugrave", "dotlessi", "circumflex", "tilde",  // 0xf0
    "macron", "breve", "dotaccent", "ring", "cedilla", "hungarumlaut", "ogonek", "caron",  // 0xf8
};

// MacExpertEncoding: 165 names.
constexpr std::array<const char*, 256> kMacExpert = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 0x00
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 0x08
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 0x10
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 0x18
    "space", "exclamsmall", "Hungarumlautsmall", "centoldstyle", "dollaroldstyle", "dollarsuperior", "ampersandsmall", "Acutesmall",  // 0x20
    "parenleftsuperior", "parenrightsuperior", "twodotenleader", "onedotenleader", "comma", "hyphen", "period", "fraction",  // 0x28
    "zerooldstyle", "oneoldstyle", "twooldstyle", "threeoldstyle", "fouroldstyle", "fiveoldstyle", "sixoldstyle", "sevenoldstyle",  // 0x30
    "eightoldstyle", "nineoldstyle", "colon", "semicolon", nullptr, "threequartersemdash", nullptr, "questionsmall",  // 0x38
    nullptr, nullptr, nullptr, nullptr, "Ethsmall", nullptr, nullptr, "onequarter",  // 0x40
    "onehalf", "threequarters", "oneeighth", "threeeighths", "fiveeighths", "seveneighths", "onethird", "twothirds",  // 0x48
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "ff", "fi",  // 0x50
    "fl", "ffi", "ffl", "parenleftinferior", nullptr, "parenrightinferior", "Circumflexsmall", "hypheninferior",  // 0x58
    "Gravesmall", "Asmall", "Bsmall", "Csmall", "Dsmall", "Esmall", "Fsmall", "Gsmall",  // 0x60
    "Hsmall", "Ismall", "Jsmall", "Ksmall", "Lsmall", "Msmall", "Nsmall", "Osmall",  // 0x68
    "Psmall", "Qsmall", "Rsmall", "Ssmall", "Tsmall", "Usmall", "Vsmall", "Wsmall",  // 0x70
    "Xsmall", "Ysmall", "Zsmall", "colonmonetary", "onefitted", "rupiah", "Tildesmall", nullptr,  // 0x78
    nullptr, "asuperior", "centsuperior", nullptr, nullptr, nullptr, nullptr, "Aacutesmall",  // 0x80
    "Agravesmall", "Acircumflexsmall", "Adieresissmall", "Atildesmall", "Aringsmall", "Ccedillasmall", "Eacutesmall", "Egravesmall",  // 0x88
    "Ecircumflexsmall", "Edieresissmall", "Iacutesmall", "Igravesmall", "Icircumflexsmall", "Idieresissmall", "Ntildesmall", "Oacutesmall",  // 0x90
    "Ogravesmall", "Ocircumflexsmall", "Odieresissmall", "Otildesmall", "Uacutesmall", "Ugravesmall", "Ucircumflexsmall", "Udieresissmall",  // 0x98
    nullptr, "eightsuperior", "fourinferior", "threeinferior", "sixinferior", "eightinferior", "seveninferior", "Scaronsmall",  // 0xa0
    nullptr, "centinferior", "twoinferior", nullptr, "Dieresissmall", nullptr, "Caronsmall", "osuperior",  // 0xa8
    "fiveinferior", nullptr, "commainferior", "periodinferior", "Yacutesmall", nullptr, "dollarinferior", nullptr,  // 0xb0
    nullptr, "Thornsmall", nullptr, "nineinferior", "zeroinferior", "Zcaronsmall", "AEsmall", "Oslashsmall",  // 0xb8
    "questiondownsmall", "oneinferior", "Lslashsmall", nullptr, nullptr, nullptr, nullptr, nullptr,  // 0xc0
    nullptr, "Cedillasmall", nullptr, nullptr, nullptr, nullptr, nullptr, "OEsmall",  // 0xc8
    "figuredash", "hyphensuperior", nullptr, nullptr, nullptr, nullptr, "exclamdownsmall", nullptr,  // 0xd0
    "Ydieresissmall", nullptr, "onesuperior", "twosuperior", "threesuperior", "foursuperior", "fivesuperior", "sixsuperior",  // 0xd8
    "sevensuperior", "ninesuperior", "zerosuperior", nullptr, "esuperior", "rsuperior", "tsuperior", nullptr,  // 0xe0
    nullptr, "isuperior", "ssuperior", "dsuperior", nullptr, nullptr, nullptr, nullptr,  // 0xe8
    nullptr, "lsuperior", "Ogoneksmall", "Brevesmall", "Macronsmall", "bsuperior", "nsuperior", "msuperior",  // 0xf0
    "commasuperior", "periodsuperior", "Dotaccentsmall", "Ringsmall", nullptr, nullptr, nullptr, nullptr,  // 0xf8
};

// WinAnsiEncoding: every code from 32 to 255 (224 names); the codes Windows
// leaves unassigned show a bullet, 160 a space and 173 a hyphen.
constexpr std::array<const char*, 256> kWinAnsi = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 0x00
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 0x08
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 0x10
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 0x18
    "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quotesingle",  // 0x20
    "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash",  // 0x28
    "zero", "one", "two", "three", "four", "five", "six", "seven",  // 0x30
    "eight", "nine", "colon", "semicolon", "less", "equal", "greater", "question",  // 0x38
    "at", "A", "B", "C", "D", "E", "F", "G",  // 0x40
    "H", "I", "J", "K", "L", "M", "N", "O",  // 0x48
    "P", "Q", "R", "S", "T", "U", "V", "W",  // 0x50
    "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum", "underscore",  // 0x58
    "grave", "a", "b", "c", "d", "e", "f", "g",  // 0x60
    "h", "i", "j", "k", "l", "m", "n", "o",  // 0x68
    "p", "q", "r", "s", "t", "u", "v", "w",  // 0x70
    "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde", "bullet",  // 0x78
    "Euro", "bullet", "quotesinglbase", "florin", "quotedblbase", "ellipsis", "dagger", "daggerdbl",  // 0x80
    "circumflex", "perthousand", "Scaron", "guilsinglleft", "OE", "bullet", "Zcaron", "bullet",  // 0x88
    "bullet", "quoteleft", "quoteright", "quotedblleft", "quotedblright", "bullet", "endash", "emdash",  // 0x90
    "tilde", "trademark", "scaron", "guilsinglright", "oe", "bullet", "zcaron", "Ydieresis",  // 0x98
    "space", "exclamdown", "cent", "sterling", "currency", "yen", "brokenbar", "section",  // 0xa0
    "dieresis", "copyright", "ordfeminine", "guillemotleft", "logicalnot", "hyphen", "registered", "macron",  // 0xa8
    "degree", "plusminus", "twosuperior", "threesuperior", "acute", "mu", "paragraph", "periodcentered",  // 0xb0
    "cedilla", "onesuperior", "ordmasculine", "guillemotright", "onequarter", "onehalf", "threequarters", "questiondown",  // 0xb8
    "Agrave", "Aacute", "Acircumflex", "Atilde", "Adieresis", "Aring", "AE", "Ccedilla",  // 0xc0
    "Egrave", "Eacute", "Ecircumflex", "Edieresis", "Igrave", "Iacute", "Icircumflex", "Idieresis",  // 0xc8
    "Eth", "Ntilde", "Ograve", "Oacute", "Ocircumflex", "Otilde", "Odieresis", "multiply",  // 0xd0
    "Oslash", "Ugrave", "Uacute", "Ucircumflex", "Udieresis", "Yacute", "Thorn", "germandbls",  // 0xd8
    "agrave", "aacute", "acircumflex", "atilde", "adieresis", "aring", "ae", "ccedilla",  // 0xe0
    "egrave", "eacute", "ecircumflex", "edieresis", "igrave", "iacute", "icircumflex", "idieresis",  // 0xe8
    "eth", "ntilde", "ograve", "oacute", "ocircumflex", "otilde", "odieresis", "divide",  // 0xf0
    "oslash", "ugrave", "uacute", "ucircumflex", "udieresis", "yacute", "thorn", "ydieresis",  // 0xf8
};

// PDFDocEncoding, the encoding of text strings: no font selects it, but its
// names belong to the standard Latin character set. 0x18 to 0x1F hold
// accents; 0x7F, 0x9F and 0xAD are empty.
constexpr std::array<const char*, 256> kPdfDoc = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 0x00
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 0x08
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 0x10
    "breve", "caron", "circumflex", "dotaccent", "hungarumlaut", "ogonek", "ring", "tilde",  // 0x18
    "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quotesingle",  // 0x20
    "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash",  // 0x28
    "zero", "one", "two", "three", "four", "five", "six", "seven",  // 0x30
    "eight", "nine", "colon", "semicolon", "less", "equal", "greater", "question",  // 0x38
    "at", "A", "B", "C", "D", "E", "F", "G",  // 0x40
    "H", "I", "J", "K", "L", "M", "N", "O",  // 0x48
    "P", "Q", "R", "S", "T", "U", "V", "W",  // 0x50
    "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum", "underscore",  // 0x58
    "grave", "a", "b", "c", "d", "e", "f", "g",  // 0x60
    "h", "i", "j", "k", "l", "m", "n", "o",  // 0x68
    "p", "q", "r", "s", "t", "u", "v", "w",  // 0x70
    "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde", nullptr,  // 0x78
    "bullet", "dagger", "daggerdbl", "ellipsis", "emdash", "endash", "florin", "fraction",  // 0x80
    "guilsinglleft", "guilsinglright", "minus", "perthousand", "quotedblbase", "quotedblleft", "quotedblright", "quoteleft",  // 0x88
    "quoteright", "quotesinglbase", "trademark", "fi", "fl", "Lslash", "OE", "Scaron",  // 0x90
    "Ydieresis", "Zcaron", "dotlessi", "lslash", "oe", "scaron", "zcaron", nullptr,  // 0x98
    "Euro", "exclamdown", "cent", "sterling", "currency", "yen", "brokenbar", "section",  // 0xa0
    "dieresis", "copyright", "ordfeminine", "guillemotleft", "logicalnot", nullptr, "registered", "macron",  // 0xa8
    "degree", "plusminus", "twosuperior", "threesuperior", "acute", "mu", "paragraph", "periodcentered",  // 0xb0
    "cedilla", "onesuperior", "ordmasculine", "guillemotright", "onequarter", "onehalf", "threequarters", "questiondown",  // 0xb8
    "Agrave", "Aacute", "Acircumflex", "Atilde", "Adieresis", "Aring", "AE", "Ccedilla",  // 0xc0
    "Egrave", "Eacute", "Ecircumflex", "Edieresis", "Igrave", "Iacute", "Icircumflex", "Idieresis",  // 0xc8
    "Eth", "Ntilde", "Ograve", "Oacute", "Ocircumflex", "Otilde", "Odieresis", "multiply",  // 0xd0
    "Oslash", "Ugrave", "Uacute", "Ucircumflex", "Udieresis", "Yacute", "Thorn", "germandbls",  // 0xd8
    "agrave", "aacute", "acircumflex", "atilde", "adieresis", "aring", "ae", "ccedilla",  // 0xe0
    "egrave", "eacute", "ecircumflex", "edieresis", "igrave", "iacute", "icircumflex", "idieresis",  // 0xe8
    "eth", "ntilde", "ograve", "oacute", "ocircumflex", "otilde", "odieresis", "divide",  // 0xf0
    "oslash", "ugrave", "uacute", "ucircumflex", "udieresis", "yacute", "thorn", "ydieresis",  // 0xf8
};

// The Symbol font's built-in encoding: 189 names.
constexpr std::array<const char*, 256> kSymbol = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 0x00
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 0x08
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 0x10
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 0x18
    "space", "exclam", "universal", "numbersign", "existential", "percent", "ampersand", "suchthat",  // 0x20
    "parenleft", "parenright", "asteriskmath", "plus", "comma", "minus", "period", "slash",  // 0x28
    "zero", "one", "two", "three", "four", "five", "six", "seven",  // 0x30
    "eight", "nine", "colon", "semicolon", "less", "equal", "greater", "question",  // 0x38
    "congruent", "Alpha", "Beta", "Chi", "Delta", "Epsilon", "Phi", "Gamma",  // 0x40
    "Eta", "Iota", "theta1", "Kappa", "Lambda", "Mu", "Nu", "Omicron",  // 0x48
    "Pi", "Theta", "Rho", "Sigma", "Tau", "Upsilon", "sigma1", "Omega",  // 0x50
    "Xi", "Psi", "Zeta", "bracketleft", "therefore", "bracketright", "perpendicular", "underscore",  // 0x58
    "radicalex", "alpha", "beta", "chi", "delta", "epsilon", "phi", "gamma",  // 0x60
    "eta", "iota", "phi1", "kappa", "lambda", "mu", "nu", "omicron",  // 0x68
    "pi", "theta", "rho", "sigma", "tau", "upsilon", "omega1", "omega",  // 0x70
    "xi", "psi", "zeta", "braceleft", "bar", "braceright", "similar", nullptr,  // 0x78
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 0x80
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 0x88
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 0x90
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 0x98
    "Euro", "Upsilon1", "minute", "lessequal", "fraction", "infinity", "florin", "club",  // 0xa0
    "diamond", "heart", "spade", "arrowboth", "arrowleft", "arrowup", "arrowright", "arrowdown",  // 0xa8
    "degree", "plusminus", "second", "greaterequal", "multiply", "proportional", "partialdiff", "bullet",  // 0xb0
    "divide", "notequal", "equivalence", "approxequal", "ellipsis", "arrowvertex", "arrowhorizex", "carriagereturn",  // 0xb8
    "aleph", "Ifraktur", "Rfraktur", "weierstrass", "circlemultiply", "circleplus", "emptyset", "intersection",  // 0xc0
    "union", "propersuperset", "reflexsuperset", "notsubset", "propersubset", "reflexsubset", "element", "notelement",  // 0xc8
    "angle", "gradient", "registerserif", "copyrightserif", "trademarkserif", "product", "radical", "dotmath",  // 0xd0
    "logicalnot", "logicaland", "logicalor", "arrowdblboth", "arrowdblleft", "arrowdblup", "arrowdblright", "arrowdbldown",  // 0xd8
    "lozenge", "angleleft", "registersans", "copyrightsans", "trademarksans", "summation", "parenlefttp", "parenleftex",  // 0xe0
    "parenleftbt", "bracketlefttp", "bracketleftex", "bracketleftbt", "bracelefttp", "braceleftmid", "braceleftbt", "braceex",  // 0xe8
    nullptr, "angleright", "integral", "integraltp", "integralex", "integralbt", "parenrighttp", "parenrightex",  // 0xf0
    "parenrightbt", "bracketrighttp", "bracketrightex", "bracketrightbt", "bracerighttp", "bracerightmid", "bracerightbt", nullptr,  // 0xf8
};

// One row of kGlyphUnicode, pairing a glyph name with its code point; a plain aggregate so the
// whole array can be a brace-initialised constexpr and be checked by the static_assert below at
// compile time.
struct NamedValue {
    // Sort and search key; a string_view over a literal, so comparing two entries compares their
    // characters byte by byte, which sorts uppercase names before lowercase ones (every "Z..."
    // entry precedes "a").
    std::string_view name;
    // The code point returned by unicode_of_name; entries such as the small capitals, old-style
    // figures and the Symbol bracket pieces carry values from 0xE000 to 0xF8FF, Unicode's Private
    // Use Area, so callers get a code point without a standard meaning for those glyphs.
    char32_t unicode;
};

// The Adobe Glyph List's value of every name of the tables above and of the
// Mac OS Roman characters below, sorted by name.
constexpr NamedValue kGlyphUnicode[] = {
    {"A", 0x0041}, {"AE", 0x00C6}, {"AEsmall", 0xF7E6}, {"Aacute", 0x00C1}, {"Aacutesmall", 0xF7E1},
    {"Acircumflex", 0x00C2}, {"Acircumflexsmall", 0xF7E2}, {"Acutesmall", 0xF7B4}, {"Adieresis", 0x00C4},
    {"Adieresissmall", 0xF7E4}, {"Agrave", 0x00C0}, {"Agravesmall", 0xF7E0}, {"Alpha", 0x0391}, {"Aring", 0x00C5},
    {"Aringsmall", 0xF7E5}, {"Asmall", 0xF761}, {"Atilde", 0x00C3}, {"Atildesmall", 0xF7E3}, {"B", 0x0042},
    {"Beta", 0x0392}, {"Brevesmall", 0xF6F4}, {"Bsmall", 0xF762}, {"C", 0x0043}, {"Caronsmall", 0xF6F5},
    {"Ccedilla", 0x00C7}, {"Ccedillasmall", 0xF7E7}, {"Cedillasmall", 0xF7B8}, {"Chi", 0x03A7},
    {"Circumflexsmall", 0xF6F6}, {"Csmall", 0xF763}, {"D", 0x0044}, {"Delta", 0x2206}, {"Dieresissmall", 0xF7A8},
    {"Dotaccentsmall", 0xF6F7}, {"Dsmall", 0xF764}, {"E", 0x0045}, {"Eacute", 0x00C9}, {"Eacutesmall", 0xF7E9},
    {"Ecircumflex", 0x00CA}, {"Ecircumflexsmall", 0xF7EA}, {"Edieresis", 0x00CB}, {"Edieresissmall", 0xF7EB},
    {"Egrave", 0x00C8}, {"Egravesmall", 0xF7E8}, {"Epsilon", 0x0395}, {"Esmall", 0xF765}, {"Eta", 0x0397},
    {"Eth", 0x00D0}, {"Ethsmall", 0xF7F0}, {"Euro", 0x20AC}, {"F", 0x0046}, {"Fsmall", 0xF766}, {"G", 0x0047},
    {"Gamma", 0x0393}, {"Gravesmall", 0xF760}, {"Gsmall", 0xF767}, {"H", 0x0048}, {"Hsmall", 0xF768},
    {"Hungarumlautsmall", 0xF6F8}, {"I", 0x0049}, {"Iacute", 0x00CD}, {"Iacutesmall", 0xF7ED},
    {"Icircumflex", 0x00CE}, {"Icircumflexsmall", 0xF7EE}, {"Idieresis", 0x00CF}, {"Idieresissmall", 0xF7EF},
    {"Ifraktur", 0x2111}, {"Igrave", 0x00CC}, {"Igravesmall", 0xF7EC}, {"Iota", 0x0399}, {"Ismall", 0xF769},
    {"J", 0x004A}, {"Jsmall", 0xF76A}, {"K", 0x004B}, {"Kappa", 0x039A}, {"Ksmall", 0xF76B}, {"L", 0x004C},
    {"Lambda", 0x039B}, {"Lslash", 0x0141}, {"Lslashsmall", 0xF6F9}, {"Lsmall", 0xF76C}, {"M", 0x004D},
    {"Macronsmall", 0xF7AF}, {"Msmall", 0xF76D}, {"Mu", 0x039C}, {"N", 0x004E}, {"Nsmall", 0xF76E},
    {"Ntilde", 0x00D1}, {"Ntildesmall", 0xF7F1}, {"Nu", 0x039D}, {"O", 0x004F}, {"OE", 0x0152}, {"OEsmall", 0xF6FA},
    {"Oacute", 0x00D3}, {"Oacutesmall", 0xF7F3}, {"Ocircumflex", 0x00D4}, {"Ocircumflexsmall", 0xF7F4},
    {"Odieresis", 0x00D6}, {"Odieresissmall", 0xF7F6}, {"Ogoneksmall", 0xF6FB}, {"Ograve", 0x00D2},
    {"Ogravesmall", 0xF7F2}, {"Omega", 0x2126}, {"Omicron", 0x039F}, {"Oslash", 0x00D8}, {"Oslashsmall", 0xF7F8},
    {"Osmall", 0xF76F}, {"Otilde", 0x00D5}, {"Otildesmall", 0xF7F5}, {"P", 0x0050}, {"Phi", 0x03A6}, {"Pi", 0x03A0},
    {"Psi", 0x03A8}, {"Psmall", 0xF770}, {"Q", 0x0051}, {"Qsmall", 0xF771}, {"R", 0x0052}, {"Rfraktur", 0x211C},
    {"Rho", 0x03A1}, {"Ringsmall", 0xF6FC}, {"Rsmall", 0xF772}, {"S", 0x0053}, {"Scaron", 0x0160},
    {"Scaronsmall", 0xF6FD}, {"Sigma", 0x03A3}, {"Ssmall", 0xF773}, {"T", 0x0054}, {"Tau", 0x03A4}, {"Theta", 0x0398},
    {"Thorn", 0x00DE}, {"Thornsmall", 0xF7FE}, {"Tildesmall", 0xF6FE}, {"Tsmall", 0xF774}, {"U", 0x0055},
    {"Uacute", 0x00DA}, {"Uacutesmall", 0xF7FA}, {"Ucircumflex", 0x00DB}, {"Ucircumflexsmall", 0xF7FB},
    {"Udieresis", 0x00DC}, {"Udieresissmall", 0xF7FC}, {"Ugrave", 0x00D9}, {"Ugravesmall", 0xF7F9},
    {"Upsilon", 0x03A5}, {"Upsilon1", 0x03D2}, {"Usmall", 0xF775}, {"V", 0x0056}, {"Vsmall", 0xF776}, {"W", 0x0057},
    {"Wsmall", 0xF777}, {"X", 0x0058}, {"Xi", 0x039E}, {"Xsmall", 0xF778}, {"Y", 0x0059}, {"Yacute", 0x00DD},
    {"Yacutesmall", 0xF7FD}, {"Ydieresis", 0x0178}, {"Ydieresissmall", 0xF7FF}, {"Ysmall", 0xF779}, {"Z", 0x005A},
    {"Zcaron", 0x017D}, {"Zcaronsmall", 0xF6FF}, {"Zeta", 0x0396}, {"Zsmall", 0xF77A}, {"a", 0x0061},
    {"aacute", 0x00E1}, {"acircumflex", 0x00E2}, {"acute", 0x00B4}, {"adieresis", 0x00E4}, {"ae", 0x00E6},
    {"agrave", 0x00E0}, {"aleph", 0x2135}, {"alpha", 0x03B1}, {"ampersand", 0x0026}, {"ampersandsmall", 0xF726},
    {"angle", 0x2220}, {"angleleft", 0x2329}, {"angleright", 0x232A}, {"apple", 0xF8FF}, {"approxequal", 0x2248},
    {"aring", 0x00E5}, {"arrowboth", 0x2194}, {"arrowdblboth", 0x21D4}, {"arrowdbldown", 0x21D3},
    {"arrowdblleft", 0x21D0}, {"arrowdblright", 0x21D2}, {"arrowdblup", 0x21D1}, {"arrowdown", 0x2193},
    {"arrowhorizex", 0xF8E7}, {"arrowleft", 0x2190}, {"arrowright", 0x2192}, {"arrowup", 0x2191},
    {"arrowvertex", 0xF8E6}, {"asciicircum", 0x005E}, {"asciitilde", 0x007E}, {"asterisk", 0x002A},
    {"asteriskmath", 0x2217}, {"asuperior", 0xF6E9}, {"at", 0x0040}, {"atilde", 0x00E3}, {"b", 0x0062},
    {"backslash", 0x005C}, {"bar", 0x007C}, {"beta", 0x03B2}, {"braceex", 0xF8F4}, {"braceleft", 0x007B},
    {"braceleftbt", 0xF8F3}, {"braceleftmid", 0xF8F2}, {"bracelefttp", 0xF8F1}, {"braceright", 0x007D},
    {"bracerightbt", 0xF8FE}, {"bracerightmid", 0xF8FD}, {"bracerighttp", 0xF8FC}, {"bracketleft", 0x005B},
    {"bracketleftbt", 0xF8F0}, {"bracketleftex", 0xF8EF}, {"bracketlefttp", 0xF8EE}, {"bracketright", 0x005D},
    {"bracketrightbt", 0xF8FB}, {"bracketrightex", 0xF8FA}, {"bracketrighttp", 0xF8F9}, {"breve", 0x02D8},
    {"brokenbar", 0x00A6}, {"bsuperior", 0xF6EA}, {"bullet", 0x2022}, {"c", 0x0063}, {"caron", 0x02C7},
    {"carriagereturn", 0x21B5}, {"ccedilla", 0x00E7}, {"cedilla", 0x00B8}, {"cent", 0x00A2}, {"centinferior", 0xF6DF},
    {"centoldstyle", 0xF7A2}, {"centsuperior", 0xF6E0}, {"chi", 0x03C7}, {"circlemultiply", 0x2297},
    {"circleplus", 0x2295}, {"circumflex", 0x02C6}, {"club", 0x2663}, {"colon", 0x003A}, {"colonmonetary", 0x20A1},
    {"comma", 0x002C}, {"commainferior", 0xF6E1}, {"commasuperior", 0xF6E2}, {"congruent", 0x2245},
    {"copyright", 0x00A9}, {"copyrightsans", 0xF8E9}, {"copyrightserif", 0xF6D9}, {"currency", 0x00A4}, {"d", 0x0064},
    {"dagger", 0x2020}, {"daggerdbl", 0x2021}, {"degree", 0x00B0}, {"delta", 0x03B4}, {"diamond", 0x2666},
    {"dieresis", 0x00A8}, {"divide", 0x00F7}, {"dollar", 0x0024}, {"dollarinferior", 0xF6E3},
    {"dollaroldstyle", 0xF724}, {"dollarsuperior", 0xF6E4}, {"dotaccent", 0x02D9}, {"dotlessi", 0x0131},
    {"dotmath", 0x22C5}, {"dsuperior", 0xF6EB}, {"e", 0x0065}, {"eacute", 0x00E9}, {"ecircumflex", 0x00EA},
    {"edieresis", 0x00EB}, {"egrave", 0x00E8}, {"eight", 0x0038}, {"eightinferior", 0x2088},
    {"eightoldstyle", 0xF738}, {"eightsuperior", 0x2078}, {"element", 0x2208}, {"ellipsis", 0x2026},
    {"emdash", 0x2014}, {"emptyset", 0x2205}, {"endash", 0x2013}, {"epsilon", 0x03B5}, {"equal", 0x003D},
    {"equivalence", 0x2261}, {"esuperior", 0xF6EC}, {"eta", 0x03B7}, {"eth", 0x00F0}, {"exclam", 0x0021},
    {"exclamdown", 0x00A1}, {"exclamdownsmall", 0xF7A1}, {"exclamsmall", 0xF721}, {"existential", 0x2203},
    {"f", 0x0066}, {"ff", 0xFB00}, {"ffi", 0xFB03}, {"ffl", 0xFB04}, {"fi", 0xFB01}, {"figuredash", 0x2012},
    {"five", 0x0035}, {"fiveeighths", 0x215D}, {"fiveinferior", 0x2085}, {"fiveoldstyle", 0xF735},
    {"fivesuperior", 0x2075}, {"fl", 0xFB02}, {"florin", 0x0192}, {"four", 0x0034}, {"fourinferior", 0x2084},
    {"fouroldstyle", 0xF734}, {"foursuperior", 0x2074}, {"fraction", 0x2044}, {"g", 0x0067}, {"gamma", 0x03B3},
    {"germandbls", 0x00DF}, {"gradient", 0x2207}, {"grave", 0x0060}, {"greater", 0x003E}, {"greaterequal", 0x2265},
    {"guillemotleft", 0x00AB}, {"guillemotright", 0x00BB}, {"guilsinglleft", 0x2039}, {"guilsinglright", 0x203A},
    {"h", 0x0068}, {"heart", 0x2665}, {"hungarumlaut", 0x02DD}, {"hyphen", 0x002D}, {"hypheninferior", 0xF6E5},
    {"hyphensuperior", 0xF6E6}, {"i", 0x0069}, {"iacute", 0x00ED}, {"icircumflex", 0x00EE}, {"idieresis", 0x00EF},
    {"igrave", 0x00EC}, {"infinity", 0x221E}, {"integral", 0x222B}, {"integralbt", 0x2321}, {"integralex", 0xF8F5},
    {"integraltp", 0x2320}, {"intersection", 0x2229}, {"iota", 0x03B9}, {"isuperior", 0xF6ED}, {"j", 0x006A},
    {"k", 0x006B}, {"kappa", 0x03BA}, {"l", 0x006C}, {"lambda", 0x03BB}, {"less", 0x003C}, {"lessequal", 0x2264},
    {"logicaland", 0x2227}, {"logicalnot", 0x00AC}, {"logicalor", 0x2228}, {"lozenge", 0x25CA}, {"lslash", 0x0142},
    {"lsuperior", 0xF6EE}, {"m", 0x006D}, {"macron", 0x00AF}, {"minus", 0x2212}, {"minute", 0x2032},
    {"msuperior", 0xF6EF}, {"mu", 0x00B5}, {"multiply", 0x00D7}, {"n", 0x006E}, {"nine", 0x0039},
    {"nineinferior", 0x2089}, {"nineoldstyle", 0xF739}, {"ninesuperior", 0x2079}, {"notelement", 0x2209},
    {"notequal", 0x2260}, {"notsubset", 0x2284}, {"nsuperior", 0x207F}, {"ntilde", 0x00F1}, {"nu", 0x03BD},
    {"numbersign", 0x0023}, {"o", 0x006F}, {"oacute", 0x00F3}, {"ocircumflex", 0x00F4}, {"odieresis", 0x00F6},
    {"oe", 0x0153}, {"ogonek", 0x02DB}, {"ograve", 0x00F2}, {"omega", 0x03C9}, {"omega1", 0x03D6},
    {"omicron", 0x03BF}, {"one", 0x0031}, {"onedotenleader", 0x2024}, {"oneeighth", 0x215B}, {"onefitted", 0xF6DC},
    {"onehalf", 0x00BD}, {"oneinferior", 0x2081}, {"oneoldstyle", 0xF731}, {"onequarter", 0x00BC},
    {"onesuperior", 0x00B9}, {"onethird", 0x2153}, {"ordfeminine", 0x00AA}, {"ordmasculine", 0x00BA},
    {"oslash", 0x00F8}, {"osuperior", 0xF6F0}, {"otilde", 0x00F5}, {"p", 0x0070}, {"paragraph", 0x00B6},
    {"parenleft", 0x0028}, {"parenleftbt", 0xF8ED}, {"parenleftex", 0xF8EC}, {"parenleftinferior", 0x208D},
    {"parenleftsuperior", 0x207D}, {"parenlefttp", 0xF8EB}, {"parenright", 0x0029}, {"parenrightbt", 0xF8F8},
    {"parenrightex", 0xF8F7}, {"parenrightinferior", 0x208E}, {"parenrightsuperior", 0x207E},
    {"parenrighttp", 0xF8F6}, {"partialdiff", 0x2202}, {"percent", 0x0025}, {"period", 0x002E},
    {"periodcentered", 0x00B7}, {"periodinferior", 0xF6E7}, {"periodsuperior", 0xF6E8}, {"perpendicular", 0x22A5},
    {"perthousand", 0x2030}, {"phi", 0x03C6}, {"phi1", 0x03D5}, {"pi", 0x03C0}, {"plus", 0x002B},
    {"plusminus", 0x00B1}, {"product", 0x220F}, {"propersubset", 0x2282}, {"propersuperset", 0x2283},
    {"proportional", 0x221D}, {"psi", 0x03C8}, {"q", 0x0071}, {"question", 0x003F}, {"questiondown", 0x00BF},
    {"questiondownsmall", 0xF7BF}, {"questionsmall", 0xF73F}, {"quotedbl", 0x0022}, {"quotedblbase", 0x201E},
    {"quotedblleft", 0x201C}, {"quotedblright", 0x201D}, {"quoteleft", 0x2018}, {"quoteright", 0x2019},
    {"quotesinglbase", 0x201A}, {"quotesingle", 0x0027}, {"r", 0x0072}, {"radical", 0x221A}, {"radicalex", 0xF8E5},
    {"reflexsubset", 0x2286}, {"reflexsuperset", 0x2287}, {"registered", 0x00AE}, {"registersans", 0xF8E8},
    {"registerserif", 0xF6DA}, {"rho", 0x03C1}, {"ring", 0x02DA}, {"rsuperior", 0xF6F1}, {"rupiah", 0xF6DD},
    {"s", 0x0073}, {"scaron", 0x0161}, {"second", 0x2033}, {"section", 0x00A7}, {"semicolon", 0x003B},
    {"seven", 0x0037}, {"seveneighths", 0x215E}, {"seveninferior", 0x2087}, {"sevenoldstyle", 0xF737},
    {"sevensuperior", 0x2077}, {"sigma", 0x03C3}, {"sigma1", 0x03C2}, {"similar", 0x223C}, {"six", 0x0036},
    {"sixinferior", 0x2086}, {"sixoldstyle", 0xF736}, {"sixsuperior", 0x2076}, {"slash", 0x002F}, {"space", 0x0020},
    {"spade", 0x2660}, {"ssuperior", 0xF6F2}, {"sterling", 0x00A3}, {"suchthat", 0x220B}, {"summation", 0x2211},
    {"t", 0x0074}, {"tau", 0x03C4}, {"therefore", 0x2234}, {"theta", 0x03B8}, {"theta1", 0x03D1}, {"thorn", 0x00FE},
    {"three", 0x0033}, {"threeeighths", 0x215C}, {"threeinferior", 0x2083}, {"threeoldstyle", 0xF733},
    {"threequarters", 0x00BE}, {"threequartersemdash", 0xF6DE}, {"threesuperior", 0x00B3}, {"tilde", 0x02DC},
    {"trademark", 0x2122}, {"trademarksans", 0xF8EA}, {"trademarkserif", 0xF6DB}, {"tsuperior", 0xF6F3},
    {"two", 0x0032}, {"twodotenleader", 0x2025}, {"twoinferior", 0x2082}, {"twooldstyle", 0xF732},
    {"twosuperior", 0x00B2}, {"twothirds", 0x2154}, {"u", 0x0075}, {"uacute", 0x00FA}, {"ucircumflex", 0x00FB},
    {"udieresis", 0x00FC}, {"ugrave", 0x00F9}, {"underscore", 0x005F}, {"union", 0x222A}, {"universal", 0x2200},
    {"upsilon", 0x03C5}, {"v", 0x0076}, {"w", 0x0077}, {"weierstrass", 0x2118}, {"x", 0x0078}, {"xi", 0x03BE},
    {"y", 0x0079}, {"yacute", 0x00FD}, {"ydieresis", 0x00FF}, {"yen", 0x00A5}, {"z", 0x007A}, {"zcaron", 0x017E},
    {"zero", 0x0030}, {"zeroinferior", 0x2080}, {"zerooldstyle", 0xF730}, {"zerosuperior", 0x2070}, {"zeta", 0x03B6},
};

// Fails the build if any entry of kGlyphUnicode is out of order under the same name comparison
// that unicode_of_name passes to lower_bound; without it a misplaced entry would compile and
// simply make some lookups miss. It needs constexpr std::is_sorted and constexpr string_view
// comparison, both C++20.
static_assert(std::is_sorted(std::begin(kGlyphUnicode), std::end(kGlyphUnicode),
                             [](const NamedValue& a, const NamedValue& b) { return a.name < b.name; }));

// The characters of Mac OS's standard Roman encoding that MacRomanEncoding
// leaves out (ISO 32000-1, Annex D), and the Euro, which Mac OS put in the
// place of currency.
constexpr std::pair<std::string_view, uint8_t> kMacOsRomanOnly[] = {
    {"notequal", 173}, {"infinity", 176},    {"lessequal", 178}, {"greaterequal", 179}, {"partialdiff", 182},
    {"summation", 183}, {"product", 184},    {"pi", 185},        {"integral", 186},     {"Omega", 189},
    {"radical", 195},  {"approxequal", 197}, {"Delta", 198},     {"lozenge", 215},      {"Euro", 219},
    {"apple", 240},
};

// Returns the code-to-name array of a predefined encoding; the reference is to a namespace-scope
// constant, so it stays valid for the whole program.
const std::array<const char*, 256>& table_of(PredefinedEncoding encoding) {
    // The switch has no default, so a compiler can warn when a new enumerator is added without a
    // case here.
    switch (encoding) {
        // Standard selects kStandard, where code 39 is "quoteright" rather than the "quotesingle"
        // the other Latin tables hold there.
        case PredefinedEncoding::Standard: return kStandard;
        case PredefinedEncoding::MacRoman: return kMacRoman;
        case PredefinedEncoding::MacExpert: return kMacExpert;
        // WinAnsi leaves the switch and reaches the shared return below instead of returning
        // inside it.
        case PredefinedEncoding::WinAnsi: break;
    }
    // Reached by WinAnsi and by any value cast into the enum that matches no enumerator, so every
    // input yields one of the four arrays and the function never ends without a return.
    return kWinAnsi;
}

// The distinct names of the tables, sorted for binary search.
std::vector<std::string_view> names_of(std::initializer_list<const std::array<const char*, 256>*> tables) {
    // Collects every non-null name of every given table, duplicates included, before sorting and
    // deduplicating.
    std::vector<std::string_view> names;
    // Tables are read in the order listed, but that order has no effect on the result because the
    // vector is sorted afterwards.
    for (const auto* table : tables)
        for (const char* name : *table)
            if (name != nullptr) names.emplace_back(name);
    // Sorts with string_view's own operator<, the same ordering std::binary_search uses in
    // in_character_set; a different comparator here would make that search unreliable.
    std::sort(names.begin(), names.end());
    // std::unique only removes adjacent equal elements, so it depends on the sort above; for
    // example "space" appears in all four Latin tables and twice in kMacRoman (32 and 202), and
    // these six copies collapse to one.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    // The result is sorted ascending with no duplicates and no nulls; if every table held only
    // nulls it would be empty.
    return names;
}

}  // namespace

// Maps the name of a PDF font /Encoding entry to a predefined encoding; the comparisons are exact
// and case-sensitive, so a name still carrying a leading slash or differing in case gives nullopt.
std::optional<PredefinedEncoding> from_pdf_name(std::string_view name) {
    // Each test compares the whole string, so a prefix such as "MacRoman" alone does not match.
    if (name == "MacRomanEncoding") return PredefinedEncoding::MacRoman;
    if (name == "MacExpertEncoding") return PredefinedEncoding::MacExpert;
    if (name == "WinAnsiEncoding") return PredefinedEncoding::WinAnsi;
    // Any name other than the three above ends here, and callers must then decide on their own
    // encoding.
    return std::nullopt;
}

// Looks up the glyph name a predefined encoding assigns to one byte; for example (Standard, 96)
// gives "quoteleft", (WinAnsi, 128) gives "Euro", and (Standard, 128) gives nullopt because that
// slot is null.
std::optional<std::string_view> glyph_name(PredefinedEncoding encoding, uint8_t code) {
    // A uint8_t code is at most 255, so indexing the 256-entry array can never go out of bounds
    // and needs no check.
    const char* name = table_of(encoding)[code];
    // A null slot means the encoding leaves that code unassigned, reported as an empty optional
    // rather than an empty name.
    if (name == nullptr) return std::nullopt;
    // The returned view refers to a string literal in the table, so callers may keep it without
    // copying.
    return std::string_view(name);
}

// Returns the Adobe Glyph List code point for a glyph name found in kGlyphUnicode, in logarithmic
// time by binary search; for example "Euro" gives 0x20AC and "space" gives 0x0020.
std::optional<char32_t> unicode_of_name(std::string_view name) {
    // lower_bound yields the first entry whose name is not less than the key; the lambda compares
    // entry to key, which is the argument order lower_bound's comparator needs, and it relies on
    // the sorted order enforced at compile time.
    const auto* found = std::lower_bound(std::begin(kGlyphUnicode), std::end(kGlyphUnicode), name,
                                         [](const NamedValue& entry, std::string_view key) { return entry.name < key; });
    // lower_bound alone does not prove a match, only a position; for "fj" it stops at "fl", the
    // first name sorting after every "fi..." entry, and the equality test turns that into nullopt.
    // A key past the last name returns the end pointer, which must be tested before it is
    // dereferenced.
    if (found == std::end(kGlyphUnicode) || found->name != name) return std::nullopt;
    // The code point is returned as stored; no normalisation is applied.
    return found->unicode;
}

// Maps a glyph name to its byte in Mac OS's standard Roman encoding, covering MacRomanEncoding
// plus the extra characters in kMacOsRomanOnly; unknown names give nullopt.
std::optional<uint8_t> mac_os_roman_code(std::string_view name) {
    // The first code of a name: space is 32, not 202.
    static const std::map<std::string_view, uint8_t> codes = [] {
        // The extra characters are inserted first, and since emplace never replaces an existing
        // key they take precedence over any later entry with the same name. Two names can share a
        // code: "Euro" is added here with 219, and "currency" still gets 219 from kMacRoman below.
        std::map<std::string_view, uint8_t> all(std::begin(kMacOsRomanOnly), std::end(kMacOsRomanOnly));
        // Codes are walked upward and emplace keeps the first code seen for a name, so the lowest
        // code wins; this is what makes "space" map to 32 and not to 202.
        for (size_t code = 0; code < kMacRoman.size(); ++code)
            if (kMacRoman[code] != nullptr) all.emplace(kMacRoman[code], uint8_t(code));
        // The map is built once by this immediately invoked lambda; C++ guarantees the
        // initialisation of the function-local static runs exactly once even if several threads
        // make the first call together.
        return all;
    }();
    // find compares string_view keys, so the caller's name needs no copy; the returned byte is the
    // code stored for the first occurrence of that name.
    if (auto it = codes.find(name); it != codes.end()) return it->second;
    // Names absent from both kMacOsRomanOnly and kMacRoman, such as every Symbol-only or Mac
    // Expert-only glyph, end here.
    return std::nullopt;
}

// Returns the sorted, duplicate-free names of a character set as a span over a vector that lives
// until program end, so the span stays valid across calls.
std::span<const std::string_view> character_set_names(CharacterSet set) {
    // The Latin set is the union of Standard, MacRoman, WinAnsi and PDFDoc; kMacExpert and
    // kMacOsRomanOnly are not part of it. Both statics are initialised on the very first call,
    // whichever set is requested, because control passes through both declarations.
    static const std::vector<std::string_view> latin = names_of({&kStandard, &kMacRoman, &kWinAnsi, &kPdfDoc});
    // The Symbol set comes from the Symbol font's table alone, so a name such as "minus" is in
    // both sets (via PDFDoc and Symbol) while "Alpha" is only here.
    static const std::vector<std::string_view> symbol = names_of({&kSymbol});
    // Only CharacterSet::Symbol selects the symbol list; any other value, including one cast into
    // the enum, gets the Latin list.
    return set == CharacterSet::Symbol ? symbol : latin;
}

// Tells whether a glyph name belongs to a character set; for example "Euro" is in the Latin set
// through WinAnsi and PDFDoc, while "Alpha" is not, since only the Symbol table holds it.
bool in_character_set(CharacterSet set, std::string_view name) {
    // The span borrows the static vector built on first use, so repeated checks cost no allocation
    // after the first call.
    const std::span<const std::string_view> names = character_set_names(set);
    // binary_search uses operator< on string_view, matching the std::sort in names_of; it reports
    // presence only, not which table or code supplied the name.
    return std::binary_search(names.begin(), names.end(), name);
}

}  // namespace lumret::font_encodings
