// The engine keeps an animation made by element.animate() alive for as long as
// it has a timeline, even once cancelled, and through its effect the animated
// element with its tree. The animation library cancels each of its animations
// when it ends, so every card, row and chart a page ever animated would stay
// in memory long after the page was left. A cancelled animation gives up its
// timeline, and nothing holds it any more. The library may still play such an
// animation again (play() after the end, a seek, a reverse): without a
// timeline it would never become ready and would stand on its first frame, so
// whatever plays, seeks or finishes it gives it back the timeline it had.

let released = false;

// The timeline each released animation had; the animation alone keeps its entry.
const timelines = new WeakMap<Animation, AnimationTimeline>();

function giveBack(animation: Animation) {
  const timeline = timelines.get(animation);
  if (!timeline) return;
  timelines.delete(animation);
  if (animation.timeline === null) animation.timeline = timeline;
}

const REPLAYING_METHODS = ["play", "pause", "reverse", "finish", "updatePlaybackRate"] as const;
const REPLAYING_SETTERS = ["currentTime", "startTime"] as const;

/** Once per document, before the first animation starts. */
export function releaseEndedAnimations(proto: Animation | undefined = globalThis.Animation?.prototype): void {
  if (released || !proto) return;
  released = true;
  const cancel = proto.cancel;
  proto.cancel = function (this: Animation) {
    cancel.call(this);
    const timeline = this.timeline;
    if (!timeline) return;
    timelines.set(this, timeline);
    this.timeline = null;
  };
  for (const name of REPLAYING_METHODS) {
    const method = proto[name] as (this: Animation, ...args: unknown[]) => unknown;
    if (typeof method !== "function") continue;
    (proto as unknown as Record<string, unknown>)[name] = function (this: Animation, ...args: unknown[]) {
      giveBack(this);
      return method.apply(this, args);
    };
  }
  for (const name of REPLAYING_SETTERS) {
    const property = Object.getOwnPropertyDescriptor(proto, name);
    const set = property?.set;
    if (!property || !set) continue;
    Object.defineProperty(proto, name, {
      ...property,
      set(this: Animation, value: unknown) {
        giveBack(this);
        set.call(this, value);
      },
    });
  }
}
