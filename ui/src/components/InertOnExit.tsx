"use client";

import { motion, useIsPresent, type HTMLMotionProps } from "framer-motion";
import type { SyntheticEvent } from "react";

const refuse = (e: SyntheticEvent) => {
  e.stopPropagation();
  e.preventDefault();
};

const LEAVING = {
  inert: true,
  onClickCapture: refuse,
  onMouseDownCapture: refuse,
  onKeyDownCapture: refuse,
} as const;

/**
 * An animated block that takes no click, key or focus while AnimatePresence
 * keeps it on screen to leave (a closing dialog, a folding form). A leaving
 * block is drawn with the props of its last render, so its handlers would act
 * again on what was already sent. The capture handlers stand in where `inert`
 * is not honoured.
 */
export function InertOnExit(props: HTMLMotionProps<"div">) {
  const leaving = useIsPresent() ? {} : LEAVING;
  return <motion.div {...props} {...leaving} />;
}
