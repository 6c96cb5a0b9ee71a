// Opens reports of small logs in Debian's chromium, headless, and checks what a
// reader sees: every entry in the tree, every inline image decoded, texts
// exactly as stored, hostile texts shown as text with nothing run, and no
// request made by the page.
//
//   node check_report.mjs JOTWICK WORKDIR [CHROMIUM]
// Leaves WORKDIR/report.png, a screenshot of the first report.
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import assert from 'node:assert/strict';
import puppeteer from 'puppeteer-core';

const [jotwick, work, chromium = '/usr/bin/chromium'] = process.argv.slice(2);
if (!jotwick || !work) {
    console.error('usage: node check_report.mjs JOTWICK WORKDIR [CHROMIUM]');
    process.exit(2);
}
rmSync(work, { recursive: true, force: true });
mkdirSync(work, { recursive: true });
const at = (name) => join(work, name);
const run = (...args) => execFileSync(jotwick, args, { encoding: 'utf8' });

let failures = 0;
async function check(name, body) {
    try {
        await body();
        console.log(`ok - ${name}`);
    } catch (error) {
        failures++;
        console.log(`not ok - ${name}\n${error.stack}`);
    }
}

// Anything that asks this server for something was let out by the page.
const hits = [];
const server = createServer((request, response) => {
    hits.push(request.url);
    response.end('leaked');
});
await new Promise((done) => server.listen(0, '127.0.0.1', done));
const leak = `http://127.0.0.1:${server.address().port}`;

const browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-extensions'],
});

// Opens a report and records every request and every policy violation.
async function open(file) {
    const page = await browser.newPage();
    await page.setViewport({ width: 1000, height: 900 });
    const requests = [];
    page.on('request', (request) => requests.push(request.url()));
    const dialogs = [];
    page.on('dialog', async (dialog) => {
        dialogs.push(dialog.message());
        await dialog.dismiss();
    });
    await page.evaluateOnNewDocument(() => {
        // An element's tag path: its data-name and those of the elements that hold it.
        window.__pathOf = (element) => {
            const names = [];
            for (let e = element; e; e = e.parentElement.closest('[data-name]')) names.unshift(e.dataset.name);
            return names.join('/');
        };
        window.__violations = [];
        document.addEventListener('securitypolicyviolation', (event) =>
            window.__violations.push(`${event.violatedDirective} ${event.blockedURI}`));
    });
    const url = pathToFileURL(file).href;
    await page.goto(url, { waitUntil: 'load' });
    return { page, url, requests, dialogs };
}

// Images made by the browser itself, so that each one is a real, decodable file.
const maker = await browser.newPage();
const drawn = await maker.evaluate(() => {
    const canvas = document.createElement('canvas');
    canvas.width = 120;
    canvas.height = 80;
    const g = canvas.getContext('2d');
    g.fillStyle = '#2a6';
    g.fillRect(0, 0, 120, 80);
    g.fillStyle = '#fd3';
    g.beginPath();
    g.arc(60, 40, 30, 0, 2 * Math.PI);
    g.fill();
    const bytes = (type) => canvas.toDataURL(type, 0.9).split(',')[1];
    return { png: bytes('image/png'), jpeg: bytes('image/jpeg'), webp: bytes('image/webp') };
});
await maker.close();
const base64 = (text) => Buffer.from(text, 'base64');
// A 1x1 GIF and a 2x2 24-bit BMP, byte by byte.
const gif = base64('R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==');
function bmp() {
    const rows = 2, rowBytes = 8; // 2 pixels of 3 bytes, padded to 4
    const header = Buffer.alloc(54);
    header.write('BM', 0, 'ascii');
    header.writeUInt32LE(54 + rows * rowBytes, 2);
    header.writeUInt32LE(54, 10);
    header.writeUInt32LE(40, 14);
    header.writeInt32LE(2, 18);
    header.writeInt32LE(2, 22);
    header.writeUInt16LE(1, 26);
    header.writeUInt16LE(24, 28);
    header.writeUInt32LE(rows * rowBytes, 34);
    const pixels = Buffer.from([0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0]);
    return Buffer.concat([header, pixels]);
}
const svg = Buffer.from(
    '<?xml version="1.0"?>\n<svg xmlns="http://www.w3.org/2000/svg" width="60" height="40" ' +
        `onload="window.__ran='svg'"><script>window.__ran='svg script'</script>` +
        `<image href="${leak}/svg-image"/>` +
        '<rect width="60" height="40" fill="#36c"/></svg>\n');
const pdf = Buffer.from('%PDF-1.4\n1 0 obj <<>> endobj\ntrailer <<>>\n%%EOF\n');
const text = Buffer.from('First line of the notes\n\tindented, caf\u00e9\n' + 'more text '.repeat(400));
const binary = Buffer.from([0, 1, 2, 3, 250, 251, 252, 253, 254, 255]);

// The first log: one file of every kind, texts with white space that matters.
const files = {
    'scans/front': ['front.png', base64(drawn.png), 'image/png', 'PNG image'],
    'scans/photo': ['photo.jpg', base64(drawn.jpeg), 'image/jpeg', 'JPEG image'],
    'scans/photo.webp': ['photo.webp', base64(drawn.webp), 'image/webp', 'WebP image'],
    'icons/dot': ['dot.gif', gif, 'image/gif', 'GIF image'],
    'icons/tiny': ['tiny.bmp', bmp(), 'image/bmp', 'BMP image'],
    'icons/logo': ['logo.svg', svg, 'image/svg+xml', 'SVG image'],
    'papers/invoice': ['invoice.pdf', pdf, 'application/pdf', 'PDF document'],
    'papers/notes': ['notes.txt', text, 'text/plain;charset=utf-8', 'plain text'],
    'raw/data': ['data.bin', binary, 'application/octet-stream', 'binary data'],
};
const texts = {
    'title': 'Scans of March',
    'scan/front': '  two leading blanks, a tab\there,\ntwo lines and a trailing blank ',
    'scan/front.1': '\nstarts with a line break',
    'scan/back': 'caf\u00e9 \u20ac \u{1F600} \u05e9\u05dc\u05d5\u05dd',
    'empty': '',
};
const log = at('pictures.xml');
for (const [tag, [name, bytes]] of Object.entries(files)) {
    writeFileSync(at(name), bytes);
    run('put', log, tag, at(name));
}
for (const [tag, value] of Object.entries(texts)) run('set', log, tag, '--', value);
run('report', log, '-o', at('pictures.html'));

await check('the tree shows every entry, texts exactly, files with size, type and download', async () => {
    const { page, requests, dialogs } = await open(at('pictures.html'));
    const seen = await page.evaluate(() =>
        [...document.querySelectorAll('.entry')].map((entry) => ({
            path: window.__pathOf(entry),
            value: entry.querySelector('pre.value')?.textContent,
            meta: entry.querySelector('.meta')?.textContent,
            download: entry.querySelector('a[download]')?.getAttribute('download'),
            href: entry.querySelector('a[download]')?.getAttribute('href'),
            excerpt: entry.querySelector('pre.excerpt')?.textContent,
            visible: entry.checkVisibility(),
        })));
    const expected = [
        ...Object.keys(texts).map((tag) => `TEXT_SECTION/${tag}`),
        ...Object.keys(files).map((tag) => `BINARY_SECTION/${tag}`),
    ];
    assert.deepEqual(seen.map((entry) => entry.path).sort(), expected.sort());
    assert.ok(seen.every((entry) => entry.visible), 'every entry is visible');
    for (const [tag, value] of Object.entries(texts)) {
        const entry = seen.find((e) => e.path === `TEXT_SECTION/${tag}`);
        assert.equal(entry.value, value, tag);
    }
    for (const [tag, [name, bytes, mime, description]] of Object.entries(files)) {
        const entry = seen.find((e) => e.path === `BINARY_SECTION/${tag}`);
        assert.equal(entry.meta, `${bytes.length.toLocaleString('en-US')} bytes, ${description}`, tag);
        const last = tag.split('/').pop();
        const extension = name.slice(name.lastIndexOf('.'));
        assert.equal(entry.download, last.endsWith(extension) ? last : last + extension, tag);
        assert.ok(entry.href.startsWith(`data:${mime};base64,`), tag);
        assert.deepEqual(base64(entry.href.slice(entry.href.indexOf(',') + 1)), bytes, tag);
    }
    const notes = seen.find((e) => e.path === 'BINARY_SECTION/papers/notes');
    assert.ok(notes.excerpt.startsWith('First line of the notes\n\tindented, caf\u00e9\n'));
    assert.ok(notes.excerpt.length < text.length);
    const totals = await page.$eval('.totals', (p) => p.textContent);
    assert.match(totals, /^14 entries \(5 texts, .*; 9 files, /);
    assert.equal(await page.$eval('h1', (h) => h.textContent), 'pictures.xml');
    assert.deepEqual(dialogs, []);
    assert.deepEqual(requests.filter((url) => !url.startsWith('data:') && !url.startsWith('file:')), []);
    await page.screenshot({ path: at('report.png'), fullPage: true });
    await page.close();
});

await check('every inline image decodes; a click shows it full size', async () => {
    const { page, requests } = await open(at('pictures.html'));
    const images = await page.evaluate(async () =>
        Promise.all([...document.images].map(async (image) => {
            await image.decode().catch(() => {});
            return {
                path: window.__pathOf(image.closest('.entry')),
                width: image.naturalWidth,
                shown: image.clientWidth,
            };
        })));
    assert.deepEqual(images.map((image) => image.path).sort(), [
        'BINARY_SECTION/icons/dot', 'BINARY_SECTION/icons/logo', 'BINARY_SECTION/icons/tiny',
        'BINARY_SECTION/scans/front', 'BINARY_SECTION/scans/photo', 'BINARY_SECTION/scans/photo.webp',
    ]);
    for (const image of images) assert.ok(image.width > 0, `${image.path} decodes`);
    // Scaled to fit, then full size on a click.
    const big = 'BINARY_SECTION/scans/front';
    const before = images.find((image) => image.path === big).shown;
    const bigImage = '[data-name="BINARY_SECTION"] > [data-name="scans"] > .entry[data-name="front"] img';
    await page.click(bigImage);
    const after = await page.$eval(bigImage, (image) => image.clientWidth);
    assert.equal(after, 120);
    assert.ok(before <= 120);
    const svgRan = await page.evaluate(() => window.__ran);
    assert.equal(svgRan, undefined, 'the SVG ran nothing');
    // Each image and download came from the page itself.
    assert.deepEqual(requests.filter((url) => !url.startsWith('data:') && !url.startsWith('file:')), []);
    await page.close();
});

// The second log: texts, names and files written to break out of the page.
const hostileTexts = {
    'script': '<script>window.__ran = "script"; alert(1)</script>',
    'image': `<img src=x onerror="window.__ran='onerror'">`,
    'remote': `<img src="${leak}/img"><link rel="stylesheet" href="${leak}/css">`,
    'breakout': `</pre></div></details><script>window.__ran="breakout"</script><pre>`,
    'quotes': `" onmouseover="window.__ran='attr'" data-x='`,
    'style': `<style>body{background:url(${leak}/bg)}</style>`,
    'meta': `<meta http-equiv="refresh" content="0;url=${leak}/refresh">`,
};
const hostile = at('hostile.xml');
for (const [tag, value] of Object.entries(hostileTexts)) run('set', hostile, tag, '--', value);
writeFileSync(at('page.txt'), `<script>window.__ran='excerpt'</script><img src="${leak}/excerpt">`);
run('put', hostile, 'attach/page', at('page.txt'));
run('put', hostile, 'attach/logo', at('logo.svg'));
// What only a hand-edited file holds: a comment, CDATA, an instruction.
const edited = readFileSync(hostile, 'utf8').replace('</TEXT_SECTION>',
    `<!--<script>window.__ran='comment'</script>--><![CDATA[<img src=x onerror="window.__ran='cdata'">]]>` +
    `<?note <script>window.__ran='pi'</script>?></TEXT_SECTION>`);
writeFileSync(hostile, edited);
run('report', hostile, '-o', at('hostile.html'));

await check('hostile texts show as text, nothing runs, nothing is loaded', async () => {
    const { page, url, requests, dialogs } = await open(at('hostile.html'));
    const values = await page.evaluate(() => Object.fromEntries(
        [...document.querySelectorAll('.entry.text')].map((entry) =>
            [window.__pathOf(entry), entry.querySelector('pre.value').textContent])));
    for (const [tag, value] of Object.entries(hostileTexts)) {
        assert.equal(values[`TEXT_SECTION/${tag}`], value, tag);
    }
    const body = await page.$eval('main', (main) => main.innerText);
    for (const piece of ["window.__ran='comment'", "window.__ran='cdata'", "window.__ran='pi'", "window.__ran='excerpt'"]) {
        assert.ok(body.includes(piece), piece);
    }
    // Nothing the log holds made an element of its own.
    assert.equal(await page.$$eval('main script, main style, main link, main meta, main img:not(.picture img)',
        (found) => found.length), 0);
    await page.hover('[data-name="TEXT_SECTION"] > .entry[data-name="quotes"]');
    await new Promise((done) => setTimeout(done, 300));
    assert.equal(await page.evaluate(() => window.__ran), undefined);
    assert.deepEqual(dialogs, []);
    assert.deepEqual(await page.evaluate(() => window.__violations), []);
    assert.equal(page.url(), url, 'no refresh');
    assert.deepEqual(requests.filter((r) => !r.startsWith('data:') && r !== url), []);
    assert.deepEqual(hits, []);
    await page.close();
});

await check('the page policy itself refuses scripts and remote loads', async () => {
    const { page } = await open(at('hostile.html'));
    // The checks come from the test through the browser's debugging channel,
    // which the policy does not bind; what they add to the page, it does.
    await page.evaluate((leak) => {
        const script = document.createElement('script');
        script.textContent = "window.__ran = 'inserted'";
        document.body.append(script);
        const image = document.createElement('img');
        image.src = `${leak}/probe`;
        document.body.append(image);
    }, leak);
    await new Promise((done) => setTimeout(done, 500));
    assert.equal(await page.evaluate(() => window.__ran), undefined);
    const violations = await page.evaluate(() => window.__violations);
    assert.ok(violations.some((v) => v.startsWith('script-src')), violations.join(', '));
    assert.ok(violations.some((v) => v.startsWith('img-src')), violations.join(', '));
    assert.deepEqual(hits, []);
    await page.close();
});

// Past a few dozen levels, elements are shown with their level instead of nested further.
await check('deep logs stay readable', async () => {
    let xml = '<ROOT><TEXT_SECTION>';
    for (let i = 0; i < 300; i++) xml += '<a>';
    xml += 'bottom';
    for (let i = 0; i < 300; i++) xml += '</a>';
    writeFileSync(at('deep.xml'), xml + '</TEXT_SECTION></ROOT>');
    run('report', at('deep.xml'), '-o', at('deep.html'));
    const { page } = await open(at('deep.html'));
    const deepest = await page.$eval('.entry', (entry) => ({
        text: entry.innerText, depth: (() => {
            let n = 0;
            for (let e = entry; e; e = e.parentElement) n++;
            return n;
        })(), visible: entry.checkVisibility(),
    }));
    assert.match(deepest.text, /\(level 300\)\s*a/);
    assert.ok(deepest.text.includes('bottom'));
    assert.ok(deepest.visible);
    assert.ok(deepest.depth < 60, `nesting ${deepest.depth}`);
    assert.equal(await page.$$eval('.deep', (nodes) => nodes.length), 300 - 32);
    await page.close();
});

await browser.close();
server.close();
console.log(failures === 0 ? 'all checks passed' : `${failures} checks failed`);
process.exit(failures === 0 ? 0 : 1);
