/*
 * Inspects the image and form XObjects that content execution recorded as used, and adds a message
 * with the object's id to the summary's lists for each rule an XObject breaks. `inspect` walks the
 * recorded uses in order and hands each one to an `Inspection`, which holds the document, the
 * limits and the summary being filled. The first resolution, decode or budget error ends the walk.
 * For an image with a JPXDecode filter, it gets the JPEG 2000 bytes, decoding any filters ahead of
 * JPXDecode and charging the run's work budget for them. It then reads channels, bit depths and
 * colour specifications, either from a raw codestream's SIZ segment or from the JP2 boxes.
 */
#include "xobject.h"

#include <string>
#include <utility>

#include "object_resolution.h"
#include "work_budget.h"

namespace lumret::xobject {

namespace {

using error::PdfError;
using model::PdfObjectId;
using object_resolution::contains_key;
using object_resolution::ResourceKey;

// Reads the two bytes at `at` as an unsigned big-endian number; callers make sure `at + 1` lies
// inside `bytes`.
uint16_t big_endian16(std::string_view bytes, size_t at) {
    return static_cast<uint16_t>((static_cast<uint8_t>(bytes[at]) << 8) | static_cast<uint8_t>(bytes[at + 1]));
}

// Built from two 16-bit reads, so bytes 12 34 56 78 give 0x12345678; callers make sure `at + 3`
// lies inside `bytes`.
uint32_t big_endian32(std::string_view bytes, size_t at) {
    return (uint32_t{big_endian16(bytes, at)} << 16) | big_endian16(bytes, at + 2);
}

// A raw codestream's SIZ segment: component count and depths, or nothing
// when the segment is missing or does not hold every component.
void read_siz(std::string_view data, Jpeg2000Header& header) {
    // At least four bytes from the marker are needed to read Lsiz, the segment length, which
    // counts itself but not the marker.
    const size_t marker = data.find("\xFF\x51", 0, 2);
    if (marker == std::string_view::npos || data.size() - marker < 4) return;
    const uint16_t lsiz = big_endian16(data, marker + 2);
    // The whole segment must fit in the data and hold at least the 36 fixed bytes after Lsiz, up
    // to and including Csiz, which sits 38 bytes past the marker.
    if (uint64_t{marker} + 2 + lsiz > data.size() || lsiz < 2 + 36) return;
    const uint64_t body = lsiz - 2u;
    const uint16_t csiz = big_endian16(data, marker + 38);
    std::vector<unsigned> depths;
    // Component k's Ssiz byte lies 36 + 3k bytes into the body; if the segment ends before any
    // component's byte, the header is left as it was. With Ssiz 0x07 the depth is 7 + 1 = 8, and
    // the top bit is dropped.
    for (uint64_t k = 0; k < csiz; ++k) {
        if (36 + 3 * k >= body) return;
        depths.push_back((static_cast<uint8_t>(data[marker + 40 + 3 * k]) & 127u) + 1);
    }
    // Set only after every component was read, so a short segment never leaves a partial list; a
    // Csiz of 0 gives zero channels and no depths.
    header.channels = csiz;
    header.bit_depths = std::move(depths);
}

// The per-call state of `inspect`: the document and limits stay fixed, while `summary` collects
// the findings of every use.
struct Inspection {
    const pdf::Document& document;
    const model::SafetyLimits& limits;
    XObjectSummary summary;

    // The decoded-size error, used both when raw JPEG 2000 data is larger than a decoded stream
    // may be and when decoding the filters before JPXDecode passes that limit.
    PdfError too_large() const { return PdfError::content_stream_too_large(limits.max_decoded_stream_size); }

    // The bytes the JPEG 2000 headers are read from: the raw data when
    // JPXDecode comes first, else the output of the filters before it, kept
    // in `decoded_out`.
    Result<std::string_view, PdfError> jpeg2000_data(const pdf::StreamBody& stream, const pdf::Object& filter,
                                                     std::string& decoded_out) {
        // Counts the filters before the first JPXDecode. A single name filter leaves the count at
        // 0, so data filtered by JPXDecode alone is read as stored; for [/FlateDecode /JPXDecode]
        // the count is 1.
        size_t leading = 0;
        if (const pdf::Array* filters = filter.as_array()) {
            while (leading < filters->size() && !(*filters)[leading].is_name("JPXDecode")) ++leading;
        }
        if (leading == 0) {
            // Raw data is held to the same size limit that a decode's output would be.
            if (stream.data.size() > limits.max_decoded_stream_size) return fail(too_large());
            return stream.data;
        }
        const pdf::Array& filters = *filter.as_array();
        // Only the filters ahead of JPXDecode are run, each with the DecodeParms entry at the same
        // position; a DecodeParms that is not an array is passed as it is.
        const pdf::Object prefix{pdf::Array(filters.begin(), filters.begin() + static_cast<ptrdiff_t>(leading))};
        std::optional<pdf::Object> parms_prefix;
        const pdf::Object* parms = stream.dictionary.get("DecodeParms");
        if (parms) {
            if (const pdf::Array* all = parms->as_array()) {
                const size_t n = std::min(leading, all->size());
                parms_prefix = pdf::Object{pdf::Array(all->begin(), all->begin() + static_cast<ptrdiff_t>(n))};
            } else {
                parms_prefix = *parms;
            }
        }
        // Many distinct images whose filters unpack a thousandfold cost what
        // they decode, charged once the decode has told it.
        work_budget::earn(document, stream);
        uint64_t work = 0;
        auto decoded = pdf::decode_filters(stream.data, &prefix, parms_prefix ? &*parms_prefix : nullptr,
                                           limits.max_decoded_stream_size, &document, &work);
        // The decode's work is charged whether or not the decode succeeded, and a budget error is
        // returned ahead of any decode error.
        if (auto error = work_budget::charge(work_budget::Pass::StreamData, work * work_budget::kDecodedByteCost))
            return fail(std::move(*error));
        if (!decoded) {
            if (decoded.error().kind == pdf::DecodeErrorKind::LimitExceeded) return fail(too_large());
            return fail(PdfError::parse(decoded.error().message));
        }
        // The returned view points into `decoded_out`, so the caller's string must outlive it.
        decoded_out = std::move(decoded).value();
        return std::string_view(decoded_out);
    }

    // Returns true once the checks have run; each broken rule appends one message carrying `id`.
    Result<bool, PdfError> check_jpeg2000(const pdf::StreamBody& stream, const pdf::Object& filter,
                                          const std::optional<PdfObjectId>& id) {
        std::string decoded;
        auto data = jpeg2000_data(stream, filter, decoded);
        if (!data) return fail(std::move(data).error());
        const Jpeg2000Header h = read_jpeg2000_header(*data);
        if (h.channels && *h.channels != 1 && *h.channels != 3 && *h.channels != 4)
            summary.jpeg2000_channels.push_back({"has " + std::to_string(*h.channels) + " colour channels", id});
        // Colour specifications are judged only when there are two or more colr boxes; then
        // exactly one of them must have APPROX 1.
        if (h.methods.size() >= 2 && h.approx_one_count != 1)
            summary.jpeg2000_color_specs.push_back({"has an invalid number of APPROX=1 colour specifications", id});
        for (uint8_t method : h.methods) {
            // One message per image, however many of its methods are out of range.
            if (method < 1 || method > 3) {
                summary.jpeg2000_color_method.push_back({"has an invalid JPEG2000 colour method", id});
                break;
            }
        }
        if (h.enumerated_color_space == 19u)
            summary.jpeg2000_color_space.push_back({"uses enumerated colour space 19 (CIEJab)", id});
        // Flags any component depth outside 1 to 38, and any depth that differs from the one
        // before it, so depths 8, 8, 16 give one message.
        bool bad_depth = false;
        for (size_t i = 0; i < h.bit_depths.size(); ++i) {
            if (h.bit_depths[i] < 1 || h.bit_depths[i] > 38) bad_depth = true;
            if (i > 0 && h.bit_depths[i] != h.bit_depths[i - 1]) bad_depth = true;
        }
        if (bad_depth) summary.jpeg2000_bit_depth.push_back({"has an invalid or inconsistent bit depth", id});
        return true;
    }

    // Objects without a dictionary are skipped. The id comes only from an indirect resource key,
    // so messages about direct objects carry none.
    Result<bool, PdfError> inspect_use(const content_support::XObjectUse& use) {
        const pdf::Dictionary* d = use.object.dictionary_or_stream();
        if (!d) return true;
        const auto* indirect = std::get_if<ResourceKey::Indirect>(&use.key.value);
        const std::optional<PdfObjectId> id = indirect ? std::optional<PdfObjectId>(indirect->id) : std::nullopt;
        const uint64_t depth = limits.max_reference_depth;
        auto subtype = object_resolution::resolved_name(document, *d, "Subtype", depth);
        if (!subtype) return fail(std::move(subtype).error());
        // A use only as a mask is still `reached`, so it gets the mask and dictionary checks, but
        // not the JPEG 2000 or image depth checks that `full` uses get.
        const bool full = use.invoked_by_do || use.as_alternate_image || use.as_soft_mask;
        const bool reached = full || use.as_mask;

        if (*subtype == "Image" && reached) {
            const pdf::Object* filter = d->get("Filter");
            const pdf::StreamBody* stream = use.object.as_stream();
            bool jpx = false;
            if (filter) {
                if (filter->is_name("JPXDecode")) jpx = true;
                if (const pdf::Array* filters = filter->as_array())
                    for (const pdf::Object& f : *filters) jpx = jpx || f.is_name("JPXDecode");
            }
            // JPEG 2000 data is read only for fully used streams whose filter is JPXDecode or an
            // array containing it.
            if (full && stream && jpx) {
                auto checked = check_jpeg2000(*stream, *filter, id);
                if (!checked) return checked;
            }
            if (contains_key(*d, "OPI")) summary.image_opi.push_back({"image dictionary contains /OPI", id});
            if (contains_key(*d, "Alternates"))
                summary.image_alternates.push_back({"image dictionary contains /Alternates", id});
            // Interpolate is resolved only when the key is present, so an image without it passes.
            if (contains_key(*d, "Interpolate")) {
                auto interpolate = object_resolution::resolved_bool(document, *d, "Interpolate", depth);
                if (!interpolate) return fail(std::move(interpolate).error());
                if (*interpolate != false)
                    summary.image_interpolate.push_back({"image dictionary /Interpolate is not false", id});
            }
            auto bpc = object_resolution::resolved_integer(document, *d, "BitsPerComponent", depth);
            if (!bpc) return fail(std::move(bpc).error());
            const pdf::Object* image_mask = d->get("ImageMask");
            // A stencil mask is an image whose ImageMask is true; its BitsPerComponent is kept out
            // of the image depth rules.
            const bool stencil = image_mask && image_mask->as_bool() && *image_mask->as_bool();
            if (use.as_mask && *bpc && **bpc != 1)
                summary.image_mask_bits_per_component.push_back(
                    {"image mask dictionary has /BitsPerComponent " + std::to_string(**bpc), id});
            if (full && !stencil && *bpc) {
                const int64_t v = **bpc;
                const std::string message = "image dictionary has /BitsPerComponent " + std::to_string(v);
                // 16 passes the general rule but not the PDF/A-1 one: v = 16 gives only the pdfa1
                // message, while v = 12 gives both.
                const bool classic = v == 1 || v == 2 || v == 4 || v == 8;
                if (!classic) summary.image_bits_per_component_pdfa1.push_back({message, id});
                if (!classic && v != 16) summary.image_bits_per_component.push_back({message, id});
            }
        }

        // Any XObject used as an appearance is checked as a form, whatever its Subtype.
        if ((*subtype == "Form" && reached) || use.as_appearance) {
            if (contains_key(*d, "OPI")) summary.form_opi.push_back({"Form dictionary contains /OPI", id});
            auto subtype2 = object_resolution::resolved_name(document, *d, "Subtype2", depth);
            if (!subtype2) return fail(std::move(subtype2).error());
            // PostScript is flagged for Subtype2 PS, or for a PS entry that resolves to a stream;
            // a PS entry that resolves to nothing or to a non-stream is not flagged.
            bool postscript = *subtype2 == "PS";
            if (!postscript) {
                if (const pdf::Object* ps = d->get("PS")) {
                    auto target = object_resolution::resolve_optional(document, *ps, depth);
                    if (!target) return fail(std::move(target).error());
                    postscript = *target && (*target)->as_stream();
                }
            }
            if (postscript)
                summary.form_postscript.push_back({"Form dictionary contains /PS or /Subtype2 /PS", id});
            if (contains_key(*d, "Ref")) summary.form_reference.push_back({"Form dictionary contains /Ref", id});
        }

        if (*subtype == "PS" && reached) summary.postscript_xobject.push_back({"XObject has /Subtype /PS", id});
        return true;
    }
};

}  // namespace

void parse_jp2_boxes(std::string_view data, Jpeg2000Header& header) {
    // Ranges still to walk, innermost last: a superbox's contents are walked
    // before the boxes that follow it, without recursion.
    std::vector<std::pair<size_t, size_t>> ranges{{0, data.size()}};
    while (!ranges.empty()) {
        auto [at, end] = ranges.back();
        ranges.pop_back();
        // Fewer than 8 bytes cannot hold a box header. A length below 8, or one past the range's
        // end, stops the walk of the rest of that range.
        if (end - at < 8) continue;
        const uint32_t length = big_endian32(data, at);
        if (length < 8 || length > end - at) continue;
        const std::string_view type = data.substr(at + 4, 4);
        const std::string_view box = data.substr(at, length);
        // For ihdr, the channel count is read at byte 16 of the box and the depth byte at 18,
        // masked and raised by one as in `read_siz`. Each ihdr adds a depth, and the last one's
        // count stands.
        if (type == "ihdr" && length >= 19) {
            header.channels = big_endian16(box, 16);
            header.bit_depths.push_back((static_cast<uint8_t>(box[18]) & 127u) + 1);
        } else if (type == "colr" && length >= 11) {
            const uint8_t method = static_cast<uint8_t>(box[8]);
            header.methods.push_back(method);
            if (static_cast<uint8_t>(box[10]) == 1) ++header.approx_one_count;
            if (method == 1 && length >= 15) header.enumerated_color_space = big_endian32(box, 11);
        }
        // The range after the box is pushed before the box's contents, so the contents are popped
        // first; only jp2h and jp2c are entered.
        ranges.emplace_back(at + length, end);
        if (type == "jp2h" || type == "jp2c") ranges.emplace_back(at + 8, at + length);
    }
}

// Data starting with FF 4F is a raw codestream, and only its SIZ segment is read. Anything else is
// walked as JP2 boxes, so data matching neither yields an empty header.
Jpeg2000Header read_jpeg2000_header(std::string_view data) {
    Jpeg2000Header header;
    if (data.size() >= 2 && static_cast<uint8_t>(data[0]) == 0xFF && static_cast<uint8_t>(data[1]) == 0x4F)
        read_siz(data, header);
    else
        parse_jp2_boxes(data, header);
    return header;
}

Result<XObjectSummary, error::PdfError> inspect(const pdf::Document& document,
                                                const content_support::ContentExecutionSummary& content,
                                                const model::SafetyLimits& limits) {
    // Uses are inspected in the order of `xobject_uses`; the first failure returns its error, and
    // the findings gathered so far are dropped.
    Inspection inspection{document, limits, {}};
    for (const auto& [key, use] : content.xobject_uses) {
        auto done = inspection.inspect_use(use);
        if (!done) return fail(std::move(done).error());
    }
    return std::move(inspection.summary);
}

}  // namespace lumret::xobject
