import { beforeEach, describe, expect, it, vi } from "vitest";

// The engine's side, as far as the pages can see it: an animation holds its
// timeline until someone lets go of it, and cancel() leaves it there.
class EngineAnimation {
  timeline: object | null = { document: true };
  playState = "running";
  cancel() {
    this.playState = "idle";
  }
  play() {
    this.playState = "running";
  }
  finish() {
    this.playState = "finished";
  }
}

let release: typeof import("./animations").releaseEndedAnimations;

beforeEach(async () => {
  vi.resetModules(); // once per document: each test is a new one
  ({ releaseEndedAnimations: release } = await import("./animations"));
});

describe("releaseEndedAnimations", () => {
  it("lets a cancelled animation go of its timeline, after the engine's own cancel", () => {
    const proto = EngineAnimation.prototype;
    const engineCancel = proto.cancel;
    release(proto as unknown as Animation);
    const a = new EngineAnimation();
    a.cancel();
    expect(a.playState).toBe("idle");
    expect(a.timeline).toBeNull();
    proto.cancel = engineCancel;
  });

  it("leaves running, finished and replayed animations on their timeline", () => {
    const proto = EngineAnimation.prototype;
    const engineCancel = proto.cancel;
    release(proto as unknown as Animation);
    const running = new EngineAnimation();
    const finished = new EngineAnimation();
    finished.finish();
    const replayed = new EngineAnimation();
    replayed.play();
    for (const a of [running, finished, replayed]) expect(a.timeline).not.toBeNull();
    proto.cancel = engineCancel;
  });

  it("wraps cancel once however often it is asked", () => {
    const proto = EngineAnimation.prototype;
    const engineCancel = proto.cancel;
    release(proto as unknown as Animation);
    const wrapped = proto.cancel;
    release(proto as unknown as Animation);
    expect(proto.cancel).toBe(wrapped);
    proto.cancel = engineCancel;
  });

  it("does nothing where the document has no animations (the static build, the page tests)", () => {
    expect(globalThis.Animation).toBeUndefined();
    expect(() => release()).not.toThrow();
    const proto = EngineAnimation.prototype;
    const engineCancel = proto.cancel;
    release(proto as unknown as Animation); // still installs once there are
    expect(proto.cancel).not.toBe(engineCancel);
    proto.cancel = engineCancel;
  });
});
