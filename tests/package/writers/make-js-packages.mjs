// Writes the packages of tests/package/writers/*.zip with the JavaScript ZIP writers a web
// page or a Node.js service would use, for the test that every common writer's package is
// good (GoodPackageFromJavaScript in GoodPackagesTest.cpp). Run it again when a writer changes:
//
//     tests/package/writers/regenerate
//
// The contents are the same every time (a fixed pseudo-random scan, fixed times), so the
// packages change only when a writer does.
import { createHash } from "node:crypto";
import { writeFileSync } from "node:fs";
import { PassThrough } from "node:stream";
import JSZip from "jszip";
import * as fflate from "fflate";
import yazl from "yazl";
import { ZipArchive } from "archiver";

const out = process.argv[2] ?? ".";
const date = new Date(Date.UTC(2024, 0, 15, 10, 30, 0));

// xorshift32: the scan's bytes, incompressible and the same on every run.
function scanBytes(count) {
    const bytes = Buffer.alloc(count);
    let x = 2463534242;
    for (let i = 0; i < count; ++i) {
        x ^= x << 13; x >>>= 0;
        x ^= x >>> 17;
        x ^= x << 5; x >>>= 0;
        bytes[i] = x & 0xff;
    }
    return bytes;
}

const scan = scanBytes(20000);
let rows = "";
for (let i = 0; i < 300; ++i) rows += `row ${i};request;1\n`;
const requests = [["a.xls", Buffer.from(rows)], ["Заявка.xls", Buffer.from(rows.slice(0, 2000))]];
const digest = createHash("sha256").update(scan).digest("hex").toUpperCase();
const manifest = Buffer.from(
    '<?xml version="1.0" encoding="UTF-8"?>\r\n<FileList xmlns="http://tempuri.org/XMLSchema.xsd" TypeZ="Z" ' +
    `Contract="scan.pdf" SHA256Hash="${digest}">` +
    requests.map(([name]) => `<File FileName="${name}" FileSize="-1" SHA256Hash="NOCALC"/>`).join("") +
    "</FileList>\r\n");
const files = [["scan.pdf", scan], ...requests, ["FileList.xml", manifest]];

function save(name, bytes) {
    writeFileSync(`${out}/${name}`, bytes);
    console.log(`${name}: ${bytes.length} bytes`);
}

function collect(stream) {
    return new Promise((resolve, reject) => {
        const chunks = [];
        stream.on("data", (chunk) => chunks.push(chunk));
        stream.on("end", () => resolve(Buffer.concat(chunks)));
        stream.on("error", reject);
    });
}

// JSZip: deflated, stored, and streamed (data descriptors).
for (const [name, options] of [
    ["jszip-deflated.zip", { compression: "DEFLATE" }],
    ["jszip-stored.zip", { compression: "STORE" }],
    ["jszip-streamed.zip", { compression: "DEFLATE", streamFiles: true }],
]) {
    const zip = new JSZip();
    for (const [file, data] of files) zip.file(file, data, { date });
    save(name, await zip.generateAsync({ type: "nodebuffer", ...options }));
}

// fflate: zipSync deflated and stored, and its streaming Zip (data descriptors).
const mtime = date;
save("fflate-deflated.zip", Buffer.from(fflate.zipSync(Object.fromEntries(files.map(([f, d]) => [f, [d, { mtime }]])))));
save("fflate-stored.zip",
     Buffer.from(fflate.zipSync(Object.fromEntries(files.map(([f, d]) => [f, [d, { level: 0, mtime }]])))));
{
    const chunks = [];
    const done = new Promise((resolve, reject) => {
        const zip = new fflate.Zip((error, chunk, final) => {
            if (error) return reject(error);
            chunks.push(chunk);
            if (final) resolve();
        });
        for (const [file, data] of files) {
            const entry = new fflate.ZipDeflate(file, { level: 6 });
            entry.mtime = mtime;
            zip.add(entry);
            entry.push(data, true);
        }
        zip.end();
    });
    await done;
    save("fflate-streamed.zip", Buffer.concat(chunks));
}

// yazl: buffers deflated and stored, and streams of unknown size (data descriptors).
for (const [name, add] of [
    ["yazl-deflated.zip", (zip, file, data) => zip.addBuffer(data, file, { mtime: date })],
    ["yazl-stored.zip", (zip, file, data) => zip.addBuffer(data, file, { mtime: date, compress: false })],
    ["yazl-streamed.zip", (zip, file, data) => {
        const stream = new PassThrough();
        stream.end(data);
        zip.addReadStream(stream, file, { mtime: date });
    }],
]) {
    const zip = new yazl.ZipFile();
    for (const [file, data] of files) add(zip, file, data);
    zip.end();
    save(name, await collect(zip.outputStream));
}

// archiver: its default (deflated, data descriptors) and stored.
for (const [name, options] of [["archiver-deflated.zip", {}], ["archiver-stored.zip", { store: true }]]) {
    const zip = new ZipArchive(options);
    const bytes = collect(zip);
    for (const [file, data] of files) zip.append(data, { name: file, date });
    await zip.finalize();
    save(name, await bytes);
}
