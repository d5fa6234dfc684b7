// PDFKit, tagged PDF/UA-1 with DejaVu Sans embedded. PDFKit writes every
// ToUnicode CMap as bfranges with array destinations.
const fs = require('fs');
const PDFDocument = require('pdfkit');
const [out, font] = process.argv.slice(2);
const doc = new PDFDocument({
  pdfVersion: '1.7', subset: 'PDF/UA', tagged: true, displayTitle: true, lang: 'en-GB',
  autoFirstPage: false,
  info: { Title: 'Order summary', Author: 'Shop', CreationDate: new Date(Date.UTC(2023, 10, 14, 22, 13, 20)),
          ModDate: new Date(Date.UTC(2023, 10, 14, 22, 13, 20)) },
});
doc.pipe(fs.createWriteStream(out));
doc.registerFont('Body', font);
doc.addPage();
doc.font('Body');
const body = doc.struct('Document');
doc.addStructure(body);
body.add(doc.struct('H1', () => doc.fontSize(20).text('Order summary')));
body.add(doc.struct('P', () => doc.fontSize(12).text('Your order of 3 books was sent on 14 November. Total: 42.50 EUR.')));
body.add(doc.struct('P', () => doc.text('Questions? Write to us; we answer within two working days.')));
body.end();
doc.end();
