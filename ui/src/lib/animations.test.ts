import { beforeEach, describe, expect, it, vi } from "vitest";

// The engine's side, as far as the pages can see it: a timeline holds every
// animation that names it, cancel() leaves it named, and an animation asked to
// play becomes ready, and runs, only on a timeline's next frame.
class Timeline {
  currentTime = 0;
  readonly held = new Set<EngineAnimation>();
  frame(ms: number) {
    this.currentTime += ms;
    for (const a of [...this.held]) a.sample();
  }
}

class EngineAnimation {
  onfinish: (() => void) | null = null;
  #timeline: Timeline | null = null;
  #start: number | null = null;
  #hold: number | null = null;
  #pending = false;
  #rate = 1;

  constructor(
    timeline: Timeline,
    readonly duration: number,
  ) {
    this.timeline = timeline;
    this.play();
  }

  get timeline(): Timeline | null {
    return this.#timeline;
  }
  set timeline(t: Timeline | null) {
    this.#timeline?.held.delete(this);
    this.#timeline = t;
    t?.held.add(this);
  }

  get currentTime(): number | null {
    if (this.#hold !== null) return this.#hold;
    if (this.#start === null || !this.#timeline) return null;
    return Math.min(this.duration, Math.max(0, (this.#timeline.currentTime - this.#start) * this.#rate));
  }
  set currentTime(t: number | null) {
    if (this.#start !== null && this.#timeline && t !== null) this.#start = this.#timeline.currentTime - t / this.#rate;
    else this.#hold = t;
  }

  get startTime(): number | null {
    return this.#start;
  }
  set startTime(t: number | null) {
    this.#pending = false;
    this.#hold = null;
    this.#start = t;
  }

  get playState(): string {
    if (this.#pending || (this.#start !== null && this.currentTime !== null && !this.#ended())) return "running";
    if (this.currentTime === null) return "idle";
    return this.#ended() ? "finished" : "paused";
  }

  #ended() {
    const t = this.currentTime;
    return t !== null && (this.#rate > 0 ? t >= this.duration : t <= 0);
  }

  play() {
    const t = this.currentTime;
    if (this.#rate > 0 && (t === null || t >= this.duration)) this.#hold = 0;
    else if (this.#rate < 0 && (t === null || t <= 0)) this.#hold = this.duration;
    else this.#hold = t;
    this.#start = null;
    this.#pending = true;
  }

  reverse() {
    if (!this.#timeline) throw new DOMException("The animation has no timeline", "InvalidStateError");
    this.#rate = -this.#rate;
    this.play();
  }

  finish() {
    this.#start = null;
    this.#pending = false;
    this.#hold = this.#rate > 0 ? this.duration : 0;
    this.onfinish?.();
  }

  cancel() {
    this.#start = this.#hold = null;
    this.#pending = false;
  }

  /** A frame of its timeline: a pending play starts, a run that reaches its end finishes. */
  sample() {
    const timeline = this.#timeline!;
    if (this.#pending) {
      this.#start = timeline.currentTime - (this.#hold ?? 0) / this.#rate;
      this.#hold = null;
      this.#pending = false;
    } else if (this.#start !== null && this.#ended()) {
      this.#hold = this.currentTime;
      this.#start = null;
      this.onfinish?.();
    }
  }
}

/** The animation library's way with an animation: when it ends, it is cancelled (its end is kept as a style). */
function libraryAnimation(timeline: Timeline, duration = 100) {
  const a = new EngineAnimation(timeline, duration);
  const ended = () => a.cancel();
  a.onfinish = ended;
  return { a, ended };
}

function runFrames(timeline: Timeline, n = 20) {
  for (let i = 0; i < n; i++) timeline.frame(16);
}

const proto = EngineAnimation.prototype;
const engine = {
  members: Object.getOwnPropertyNames(proto).map((name) => [name, Object.getOwnPropertyDescriptor(proto, name)!] as const),
};

let release: typeof import("./animations").releaseEndedAnimations;

beforeEach(async () => {
  vi.resetModules(); // once per document: each test is a new one
  ({ releaseEndedAnimations: release } = await import("./animations"));
  for (const [name, descriptor] of engine.members) Object.defineProperty(proto, name, descriptor);
});

const install = () => release(proto as unknown as Animation);

describe("releaseEndedAnimations", () => {
  it("lets a cancelled animation go of its timeline, after the engine's own cancel", () => {
    install();
    const timeline = new Timeline();
    const { a } = libraryAnimation(timeline);
    runFrames(timeline);
    expect(a.playState).toBe("idle");
    expect(a.timeline).toBeNull();
    expect(timeline.held.size).toBe(0);
  });

  it("leaves running, finished and replayed animations on their timeline", () => {
    install();
    const timeline = new Timeline();
    const running = new EngineAnimation(timeline, 100);
    const finished = new EngineAnimation(timeline, 100);
    finished.finish();
    const replayed = new EngineAnimation(timeline, 100);
    replayed.play();
    for (const a of [running, finished, replayed]) expect(a.timeline).toBe(timeline);
    expect(timeline.held.size).toBe(3);
  });

  // What the library does with an animation it keeps once it has ended.
  it.each([
    { how: "play() after the end", replay: (a: EngineAnimation) => a.play(), end: 100 },
    {
      how: "a seek, then play()",
      replay: (a: EngineAnimation) => {
        a.currentTime = 40;
        a.play();
      },
      end: 100,
    },
    { how: "reverse()", replay: (a: EngineAnimation) => a.reverse(), end: 0 },
    { how: "a start time set on the timeline", replay: (a: EngineAnimation, t: Timeline) => (a.startTime = t.currentTime), end: 100 },
  ])("an ended animation replayed by $how runs to its end, then lets go again", ({ replay, end }) => {
    install();
    const timeline = new Timeline();
    const { a, ended } = libraryAnimation(timeline);
    runFrames(timeline);
    expect(a.timeline).toBeNull();

    a.onfinish = ended;
    replay(a, timeline);
    expect(a.timeline).toBe(timeline);
    timeline.frame(16);
    timeline.frame(16);
    expect(a.playState).toBe("running");
    expect(a.currentTime).not.toBe(end);
    let reached: number | null = null;
    a.onfinish = () => {
      reached = a.currentTime;
      ended();
    };
    runFrames(timeline);
    expect(reached).toBe(end);
    expect(a.timeline).toBeNull();
    expect(timeline.held.size).toBe(0);
  });

  it("gives a timeline back only to the animations it took one from", () => {
    install();
    const timeline = new Timeline();
    const unbound = new EngineAnimation(timeline, 100);
    unbound.timeline = null; // the page's own choice
    unbound.cancel();
    unbound.play();
    unbound.currentTime = 10;
    expect(unbound.timeline).toBeNull();
  });

  it("wraps once however often it is asked", () => {
    install();
    const wrapped = Object.getOwnPropertyNames(proto).map((n) => Object.getOwnPropertyDescriptor(proto, n));
    install();
    expect(Object.getOwnPropertyNames(proto).map((n) => Object.getOwnPropertyDescriptor(proto, n))).toEqual(wrapped);
    expect(proto.cancel).not.toBe(engine.members.find(([n]) => n === "cancel")![1].value);
  });

  it("does nothing where the document has no animations (the static build, the page tests)", () => {
    expect(globalThis.Animation).toBeUndefined();
    expect(() => release()).not.toThrow();
    install(); // still installs once there are
    expect(proto.cancel).not.toBe(engine.members.find(([n]) => n === "cancel")![1].value);
  });
});
