import { MotionGlobalConfig } from "framer-motion";

/**
 * Animations on, on a clock that stands still: what leaves (a closing dialog,
 * a folding form) stays drawn with its last handlers, as it does through its
 * fade on a slow machine, for as long as the test needs. Answers the undo.
 */
export function holdMotion(): () => void {
  const saved = { skip: MotionGlobalConfig.skipAnimations, manual: MotionGlobalConfig.useManualTiming };
  MotionGlobalConfig.skipAnimations = false;
  MotionGlobalConfig.useManualTiming = true;
  return () => {
    MotionGlobalConfig.skipAnimations = saved.skip;
    MotionGlobalConfig.useManualTiming = saved.manual;
  };
}
