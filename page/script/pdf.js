// ===== pdf =====
// A document as a PDF file made in the page: the paper drawn onto a canvas, cut into A4 slices,
// each slice one JPEG page of a small PDF 1.4 file written here.
const PDF_PAPER_WIDTH = 794;
const PDF_PAPER_MIN_HEIGHT = 1123;
const PDF_SCALE = 1.5;
// A4 in points.
const PDF_PAGE_WIDTH = 595.28;
const PDF_PAGE_HEIGHT = 841.89;
const PDF_JPEG_QUALITY = 0.93;
// Layout and the paper's images settle in this time after the offscreen paper is inserted.
const PDF_SETTLE_MS = 100;
// "%PDF-1.4", then a comment of bytes above 127 that marks the file as binary for transfer tools.
const PDF_HEADER = [0x25, 0x50, 0x44, 0x46, 0x2d, 0x31, 0x2e, 0x34, 0x0a, 0x25, 0xc3, 0xa2, 0xc3, 0xa3, 0xc3, 0x8f, 0xc3, 0x93, 0x0a];
const XHTML_NAMESPACE = 'http://www.w3.org/1999/xhtml';

function bytes(text) { return new TextEncoder().encode(String(text)); }

function joinBytes(parts) {
  const joined = new Uint8Array(parts.reduce((length, part) => length + part.length, 0));
  let offset = 0;
  for (const part of parts) {
    joined.set(part, offset);
    offset += part.length;
  }
  return joined;
}

// The bytes of a base64 data: URL.
function dataUrlBytes(url) {
  const binary = atob(String(url).slice(String(url).indexOf(',') + 1));
  return Uint8Array.from(binary, character => character.charCodeAt(0));
}

function pdfFileName(record) { return fileSafe(record.num) + '.pdf'; }

// A media rule applies to the offscreen paper when it matches in the page or is a rule for print,
// so the paper has the printed sheet's geometry whatever the window's width.
function mediaAppliesToPaper(mediaText) {
  return !mediaText || matchMedia(mediaText).matches || mediaText.split(',').some(query => /^\s*(only\s+)?print\s*$/i.test(query));
}

// The style rules of the page that apply to the offscreen paper, one per line, media rules
// flattened into their inner rules: the same text styles the paper where it is measured and in
// the SVG image, where media queries would otherwise be judged against the image's own 794 px.
function paperStyleRules() {
  const lines = [];
  const collect = rules => {
    for (const rule of rules) {
      if (rule instanceof CSSMediaRule) {
        if (mediaAppliesToPaper(rule.media.mediaText)) collect(rule.cssRules);
      } else {
        lines.push(rule.cssText);
      }
    }
  };
  for (const sheet of document.styleSheets) {
    if (!mediaAppliesToPaper(sheet.media.mediaText)) continue;
    let rules;
    try {
      rules = sheet.cssRules;
    } catch (err) {
      // A sheet of another origin cannot be read; the paper's own rules are in the page.
      continue;
    }
    collect(rules);
  }
  return lines.join('\n');
}

// The offscreen paper as an SVG image of its size: its rules and a copy of the paper in a
// foreignObject. Images that are not data: URLs stay blank (the SVG image may not load them) and
// keep the size they have on the measured paper.
function paperSvg(style, paper, width, height) {
  const copy = paper.cloneNode(true);
  const measured = paper.querySelectorAll('img');
  copy.querySelectorAll('img').forEach((image, index) => {
    if (String(image.getAttribute('src') || '').startsWith('data:')) return;
    const box = measured[index].getBoundingClientRect();
    image.removeAttribute('src');
    image.removeAttribute('srcset');
    image.style.width = box.width + 'px';
    image.style.height = box.height + 'px';
  });
  const holder = document.createElementNS(XHTML_NAMESPACE, 'div');
  holder.append(style.cloneNode(true), copy);
  // The serialiser escapes the rule text and the paper for XML.
  return '<svg xmlns="http://www.w3.org/2000/svg" width="' + width + '" height="' + height + '">'
    + '<foreignObject x="0" y="0" width="100%" height="100%">' + new XMLSerializer().serializeToString(holder)
    + '</foreignObject></svg>';
}

// Loaded from a data: URL: the same image from a blob: URL taints the canvas in Chromium, and a
// tainted canvas cannot be encoded.
function loadSvgImage(svg) {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error('The drawing of the paper did not load.'));
    image.src = 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(svg);
  });
}

// The record's paper drawn at 1.5 times its size, in the base look (no template, no theme) and
// with the printed sheet's sizes.
async function invoiceCanvas(record) {
  const wrapper = document.createElement('div');
  wrapper.style.cssText = 'position:fixed;left:-10000px;top:0;width:' + PDF_PAPER_WIDTH + 'px;background:#fff;z-index:-1';
  const style = document.createElement('style');
  style.textContent = paperStyleRules();
  const paper = document.createElement('div');
  // No template's look; the class name alone lets the print rules that fit a document with a
  // template onto one sheet apply to this paper too.
  paper.className = 'paper template-base';
  paper.style.cssText = 'width:' + PDF_PAPER_WIDTH + 'px;min-height:' + PDF_PAPER_MIN_HEIGHT + 'px;margin:0;box-sizing:border-box';
  paper.innerHTML = await paperHtml(record);
  // Measured under the same rules as it is drawn: in a shadow root the page's sheets do not reach it.
  wrapper.attachShadow({ mode: 'open' }).append(style, paper);
  document.body.appendChild(wrapper);
  try {
    await new Promise(resolve => setTimeout(resolve, PDF_SETTLE_MS));
    const width = Math.ceil(Math.max(paper.scrollWidth, paper.getBoundingClientRect().width));
    const height = Math.ceil(Math.max(paper.scrollHeight, paper.getBoundingClientRect().height));
    const image = await loadSvgImage(paperSvg(style, paper, width, height));
    const canvas = document.createElement('canvas');
    canvas.width = Math.floor(width * PDF_SCALE);
    canvas.height = Math.floor(height * PDF_SCALE);
    const context = canvas.getContext('2d');
    context.scale(PDF_SCALE, PDF_SCALE);
    context.fillStyle = '#fff';
    context.fillRect(0, 0, width, height);
    context.drawImage(image, 0, 0, width, height);
    return canvas;
  } finally {
    wrapper.remove();
  }
}

// The canvas cut into A4-proportioned slices of its full width, each as JPEG bytes; the last
// slice is padded with white.
function canvasPageImages(canvas) {
  const pageHeight = Math.floor(canvas.width * PDF_PAGE_HEIGHT / PDF_PAGE_WIDTH);
  const images = [];
  for (let top = 0; top < canvas.height; top += pageHeight) {
    const slice = document.createElement('canvas');
    slice.width = canvas.width;
    slice.height = pageHeight;
    const context = slice.getContext('2d');
    context.fillStyle = '#fff';
    context.fillRect(0, 0, slice.width, slice.height);
    const rows = Math.min(pageHeight, canvas.height - top);
    context.drawImage(canvas, 0, top, canvas.width, rows, 0, 0, canvas.width, rows);
    images.push({ width: slice.width, height: slice.height, jpeg: dataUrlBytes(slice.toDataURL('image/jpeg', PDF_JPEG_QUALITY)) });
  }
  return images;
}

// The bodies of objects 1, 2, … for the page images: catalogue, page tree, then per page its
// page object, image and content.
function pdfObjects(images) {
  const pageObject = index => 3 + 3 * index;
  const objects = [
    bytes('<< /Type /Catalog /Pages 2 0 R >>'),
    bytes('<< /Type /Pages /Kids [' + images.map((image, index) => pageObject(index) + ' 0 R').join(' ') + '] /Count ' + images.length + ' >>'),
  ];
  images.forEach((image, index) => {
    const name = 'Im' + (index + 1);
    const content = 'q\n' + PDF_PAGE_WIDTH + ' 0 0 ' + PDF_PAGE_HEIGHT + ' 0 0 cm\n/' + name + ' Do\nQ\n';
    objects.push(
      bytes('<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ' + PDF_PAGE_WIDTH + ' ' + PDF_PAGE_HEIGHT + '] /Resources << /XObject << /'
        + name + ' ' + (pageObject(index) + 1) + ' 0 R >> >> /Contents ' + (pageObject(index) + 2) + ' 0 R >>'),
      joinBytes([
        bytes('<< /Type /XObject /Subtype /Image /Width ' + image.width + ' /Height ' + image.height
          + ' /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length ' + image.jpeg.length + ' >>\nstream\n'),
        image.jpeg,
        bytes('\nendstream'),
      ]),
      bytes('<< /Length ' + bytes(content).length + ' >>\nstream\n' + content + 'endstream'),
    );
  });
  return objects;
}

// The whole file: header, objects, cross-reference table and trailer; offsets count bytes.
function pdfFile(objects) {
  const parts = [Uint8Array.from(PDF_HEADER)];
  const offsets = [];
  let offset = PDF_HEADER.length;
  objects.forEach((body, index) => {
    const object = joinBytes([bytes((index + 1) + ' 0 obj\n'), body, bytes('\nendobj\n')]);
    offsets.push(offset);
    parts.push(object);
    offset += object.length;
  });
  const size = objects.length + 1;
  parts.push(bytes('xref\n0 ' + size + '\n0000000000 65535 f \n'
    + offsets.map(start => String(start).padStart(10, '0') + ' 00000 n \n').join('')
    + 'trailer\n<< /Size ' + size + ' /Root 1 0 R >>\nstartxref\n' + offset + '\n%%EOF'));
  return joinBytes(parts);
}

function canvasPdf(canvas) {
  return new Blob([pdfFile(pdfObjects(canvasPageImages(canvas)))], { type: 'application/pdf' });
}

async function invoicePdf(record) { return canvasPdf(await invoiceCanvas(record)); }

// The fallback prints the paper of the record being exported, unsaved edits included.
async function printInvoicePaper(record) {
  if (validateSupplier() && await showPreview(record)) setTimeout(printPreview, PREVIEW_PRINT_DELAY_MS);
}

async function downloadInvoicePdf(record) {
  toast('Pripravujem PDF…', 'success');
  let pdf;
  try {
    pdf = await invoicePdf(record);
  } catch (err) {
    console.error(err);
    toast('Priamy PDF export sa v tomto prehliadači nepodaril. Otváram tlač, kde vyberte „Uložiť ako PDF“.', 'error');
    await printInvoicePaper(record);
    return;
  }
  downloadBlob(pdf, pdfFileName(record));
}

async function shareInvoicePdf(record) {
  try {
    const pdf = await invoicePdf(record);
    const file = new File([pdf], pdfFileName(record), { type: 'application/pdf' });
    if (navigator.share && navigator.canShare && navigator.canShare({ files: [file] })) {
      await navigator.share({ files: [file], title: documentTypeLabel(record.docType) + ' ' + (record.num || ''), text: 'Doklad od TARVEN Dozuviv' });
      return;
    }
    downloadBlob(pdf, file.name);
    toast('PDF bolo stiahnuté. Zdieľanie súborov tento prehliadač nepodporuje.', 'success');
  } catch (err) {
    // Closing the share dialog is the user's choice, not a failure.
    if (err && err.name === 'AbortError') return;
    console.error(err);
    toast('Zdieľanie sa nepodarilo.', 'error');
  }
}

// The preview bar's actions work on the previewed record; before the first preview they do nothing.
function withPreview(action) {
  if (lastPreview) action(lastPreview);
}
