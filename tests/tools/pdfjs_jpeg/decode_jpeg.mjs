// Decodes a JPEG as pdf.js decodes a DCTDecode image of a PDF (the decoder
// browsers use to show PDFs) and writes its pixels as a binary PPM.
//   node decode_jpeg.mjs <in.jpg> <out.ppm>
import { readFileSync, writeFileSync } from "node:fs";
import { JpegImage } from "pdfjs-dist/image_decoders/pdf.image_decoders.mjs";

const [input, output] = process.argv.slice(2);
if (!input || !output) {
  console.error("usage: node decode_jpeg.mjs <in.jpg> <out.ppm>");
  process.exit(2);
}
const jpeg = new JpegImage();
jpeg.parse(new Uint8Array(readFileSync(input)));
const { width, height } = jpeg;
const rgb = jpeg.getData({ width, height, forceRGB: true, isSourcePDF: true });
if (rgb.length !== width * height * 3) {
  console.error(`pdf.js gave ${rgb.length} bytes for ${width} x ${height}`);
  process.exit(1);
}
writeFileSync(output, Buffer.concat([Buffer.from(`P6\n${width} ${height}\n255\n`), Buffer.from(rgb.buffer, rgb.byteOffset, rgb.length)]));
