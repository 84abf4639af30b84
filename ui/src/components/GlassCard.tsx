"use client";

import { motion, type HTMLMotionProps } from "framer-motion";
import { cn } from "@/lib/utils";

export interface GlassCardProps extends HTMLMotionProps<"div"> {
  hoverable?: boolean;
  className?: string;
}

/** The translucent panel that cards and list rows stand on, over the page's flat background (hence no blur). */
export function GlassCard({ hoverable = false, className, children, ...rest }: GlassCardProps) {
  return (
    <motion.div
      className={cn("glass glass-flat rounded-card p-4", hoverable && "cursor-pointer", className)}
      whileHover={hoverable ? { scale: 1.01 } : undefined}
      transition={{ type: "spring", stiffness: 400, damping: 30 }}
      {...rest}
    >
      {children}
    </motion.div>
  );
}

export default GlassCard;
