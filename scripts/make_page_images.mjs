// Draws the pages' raster pictures (avatar, first project's picture, tray picture) in the
// headless browser and writes them into overlay/proto_ui. Run once when the drawings change:
//   node scripts/make_page_images.mjs
import { chromium } from "playwright-core";
import { mkdtempSync, writeFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";

const out = join(dirname(fileURLToPath(import.meta.url)), "..", "overlay", "proto_ui");
const profile = mkdtempSync(join(tmpdir(), "qz-img-"));
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: "/usr/bin/chromium", headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"]
});
const page = await browser.newPage();
await page.route("**/*", (r) => r.request().url().startsWith("data:") || r.request().url() === "about:blank" ? r.continue() : r.abort());

const pictures = await page.evaluate(() => {
  function canvas(w, h) { const c = document.createElement("canvas"); c.width = w; c.height = h; return [c, c.getContext("2d")]; }
  function raccoon(ctx, s, bg) {
    const k = s / 256;
    ctx.save();
    ctx.scale(k, k);
    if (bg) {
      const g = ctx.createRadialGradient(128, 110, 20, 128, 128, 180);
      g.addColorStop(0, "#2a1430"); g.addColorStop(1, "#09090d");
      ctx.fillStyle = g; ctx.fillRect(0, 0, 256, 256);
    }
    const ear = (x, dir) => {
      ctx.fillStyle = "#6d6f7d";
      ctx.beginPath(); ctx.moveTo(x, 92); ctx.lineTo(x + dir * 18, 30); ctx.lineTo(x + dir * 62, 70); ctx.closePath(); ctx.fill();
      ctx.fillStyle = "#ff2a7a";
      ctx.beginPath(); ctx.moveTo(x + dir * 10, 84); ctx.lineTo(x + dir * 22, 48); ctx.lineTo(x + dir * 48, 72); ctx.closePath(); ctx.fill();
    };
    ear(58, 1); ear(198, -1);
    ctx.fillStyle = "#8e909e";
    ctx.beginPath(); ctx.ellipse(128, 142, 92, 80, 0, 0, Math.PI * 2); ctx.fill();
    ctx.fillStyle = "#e9e9f0";
    ctx.beginPath(); ctx.ellipse(128, 96, 30, 22, 0, 0, Math.PI * 2); ctx.fill();
    ctx.fillStyle = "#15151c";
    ctx.beginPath();
    ctx.moveTo(42, 132); ctx.quadraticCurveTo(70, 104, 112, 124); ctx.quadraticCurveTo(128, 134, 144, 124);
    ctx.quadraticCurveTo(186, 104, 214, 132); ctx.quadraticCurveTo(196, 168, 150, 156); ctx.quadraticCurveTo(128, 150, 106, 156);
    ctx.quadraticCurveTo(60, 168, 42, 132); ctx.fill();
    ctx.fillStyle = "#f4f4f7";
    ctx.beginPath(); ctx.ellipse(128, 186, 46, 34, 0, 0, Math.PI * 2); ctx.fill();
    for (const x of [92, 164]) {
      ctx.fillStyle = "#fff"; ctx.beginPath(); ctx.arc(x, 136, 12, 0, Math.PI * 2); ctx.fill();
      ctx.fillStyle = "#0b0b10"; ctx.beginPath(); ctx.arc(x + 2, 137, 7, 0, Math.PI * 2); ctx.fill();
      ctx.fillStyle = "#fff"; ctx.beginPath(); ctx.arc(x + 4, 134, 2.2, 0, Math.PI * 2); ctx.fill();
    }
    ctx.fillStyle = "#15151c";
    ctx.beginPath(); ctx.ellipse(128, 172, 13, 9, 0, 0, Math.PI * 2); ctx.fill();
    ctx.strokeStyle = "#15151c"; ctx.lineWidth = 4; ctx.lineCap = "round";
    ctx.beginPath(); ctx.moveTo(128, 180); ctx.lineTo(128, 192); ctx.moveTo(112, 198); ctx.quadraticCurveTo(128, 208, 144, 198); ctx.stroke();
    ctx.restore();
  }
  const [a, actx] = canvas(256, 256);
  raccoon(actx, 256, true);
  const [t, tctx] = canvas(256, 256);
  tctx.fillStyle = "#09090d"; tctx.beginPath(); tctx.arc(128, 128, 124, 0, Math.PI * 2); tctx.fill();
  tctx.save(); tctx.beginPath(); tctx.arc(128, 128, 116, 0, Math.PI * 2); tctx.clip(); raccoon(tctx, 256, true); tctx.restore();
  tctx.strokeStyle = "#ff2a7a"; tctx.lineWidth = 8; tctx.beginPath(); tctx.arc(128, 128, 120, 0, Math.PI * 2); tctx.stroke();
  const [s, sctx] = canvas(72, 72);
  const g = sctx.createLinearGradient(0, 0, 72, 72);
  g.addColorStop(0, "#ff2a7a"); g.addColorStop(1, "#b23cff");
  sctx.fillStyle = g; sctx.beginPath(); sctx.roundRect(0, 0, 72, 72, 14); sctx.fill();
  sctx.fillStyle = "#fff"; sctx.font = "italic 900 46px sans-serif"; sctx.textAlign = "center"; sctx.textBaseline = "middle";
  sctx.fillText("S", 37, 39);
  return { avatar: a.toDataURL("image/webp", 0.86), tray: t.toDataURL("image/png"), sv: s.toDataURL("image/png") };
});
const bytes = (url) => Buffer.from(url.slice(url.indexOf(",") + 1), "base64");
writeFileSync(join(out, "raccoon.webp"), bytes(pictures.avatar));
writeFileSync(join(out, "tray.png"), bytes(pictures.tray));
writeFileSync(join(out, "sv.png"), bytes(pictures.sv));
await browser.close();
rmSync(profile, { recursive: true, force: true });
