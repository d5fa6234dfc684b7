"""A tiny PDF writer for test fixtures.

A fixture lists its objects as text (or bytes); this module adds the header,
the binary comment, the cross-reference table with computed offsets and the
trailer, so the fault a fixture shows is visible in its source.
"""
from __future__ import annotations

import zlib

BINARY_COMMENT = b"%\xe2\xe3\xcf\xd3\n"


def _bytes(value) -> bytes:
    return value if isinstance(value, bytes) else value.encode("latin-1")


def stream(dictionary: str, data: bytes | str, *, compress: bool = False) -> bytes:
    """A stream object body; /Length is computed (and /Filter added when compressed)."""
    data = _bytes(data)
    if compress:
        data = zlib.compress(data)
        dictionary += " /Filter /FlateDecode"
    return b"<< " + _bytes(dictionary) + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def type1_encrypt(plain: bytes, key: int, lead: bytes = b"abcd") -> bytes:
    """Type 1 encryption (eexec with key 55665, charstrings with 4330), the
    inverse of the decryption, after the `lead` bytes the decryption drops."""
    out, r = bytearray(), key
    for p in lead + plain:
        c = p ^ (r >> 8)
        out.append(c)
        r = ((c + r) * 52845 + 22719) & 0xFFFF
    return bytes(out)


def pdf(objects: dict[int, bytes | str], *, version: str = "1.4", root: int | None = 1,
        trailer: str = "", file_id: bool = True) -> bytes:
    """Objects numbered as given (generation 0) in a file with a classic xref table."""
    out = bytearray(b"%PDF-" + version.encode() + b"\n" + BINARY_COMMENT)
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + _bytes(objects[number]) + b"\nendobj\n"
    size = max(objects, default=0) + 1
    xref_at = len(out)
    out += b"xref\n0 %d\n" % size
    out += b"0000000000 65535 f \n"
    for number in range(1, size):
        if number in offsets:
            out += b"%010d 00000 n \n" % offsets[number]
        else:
            out += b"0000000000 65535 f \n"
    entries = [f"/Size {size}"]
    if root is not None:
        entries.append(f"/Root {root} 0 R")
    if file_id:
        entries.append("/ID [<0123456789ABCDEF0123456789ABCDEF> <0123456789ABCDEF0123456789ABCDEF>]")
    if trailer:
        entries.append(trailer)
    out += b"trailer\n<< " + " ".join(entries).encode("latin-1") + b" >>\n"
    out += b"startxref\n%d\n%%%%EOF\n" % xref_at
    return bytes(out)


def xmp(*, part: str | None = None, conformance: str | None = None, ua_part: str | None = None,
        title: str | None = None) -> bytes:
    """An XMP packet declaring the given identification values."""
    fields = []
    namespaces = ['xmlns:dc="http://purl.org/dc/elements/1.1/"']
    if part is not None or conformance is not None:
        namespaces.append('xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/"')
        if part is not None:
            fields.append(f"<pdfaid:part>{part}</pdfaid:part>")
        if conformance is not None:
            fields.append(f"<pdfaid:conformance>{conformance}</pdfaid:conformance>")
    if ua_part is not None:
        namespaces.append('xmlns:pdfuaid="http://www.aiim.org/pdfua/ns/id/"')
        fields.append(f"<pdfuaid:part>{ua_part}</pdfuaid:part>")
    if title is not None:
        fields.append(f'<dc:title><rdf:Alt><rdf:li xml:lang="x-default">{title}</rdf:li></rdf:Alt></dc:title>')
    body = (
        '<?xpacket begin="\ufeff" id="W5M0MpCehiHzreSzNTczkc9d"?>\n'
        '<x:xmpmeta xmlns:x="adobe:ns:meta/">\n'
        '<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">\n'
        f'<rdf:Description rdf:about="" {" ".join(namespaces)}>\n'
        + "\n".join(fields) +
        '\n</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end="w"?>'
    )
    return body.encode("utf-8")


def document(*, pages: int = 1, content: bytes | str = b"", metadata: bytes | None = None,
             catalog_extra: str = "", page_extra: str = "", extra_objects: dict[int, bytes | str] | None = None,
             version: str = "1.4", trailer: str = "") -> bytes:
    """A document with a catalog (1), a page tree (2), optional metadata (3)
    and `pages` pages sharing one content stream (4); pages are 10, 11, ..."""
    objects: dict[int, bytes | str] = {}
    kids = " ".join(f"{10 + i} 0 R" for i in range(pages))
    catalog = "<< /Type /Catalog /Pages 2 0 R"
    if metadata is not None:
        catalog += " /Metadata 3 0 R"
        objects[3] = stream("/Type /Metadata /Subtype /XML", metadata)
    objects[1] = catalog + (" " + catalog_extra if catalog_extra else "") + " >>"
    objects[2] = f"<< /Type /Pages /Kids [{kids}] /Count {pages} >>"
    objects[4] = stream("", content)
    for i in range(pages):
        objects[10 + i] = ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R"
                           + (" " + page_extra if page_extra else "") + " >>")
    objects.update(extra_objects or {})
    return pdf(objects, version=version, trailer=trailer)
