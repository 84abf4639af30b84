import { describe, expect, it } from "vitest";
import type { Client } from "@/lib/types";
import {
  clientFormValues,
  clientInput,
  EMPTY_CLIENT_FORM,
  EMPTY_PRESET_FORM,
  presetFormValues,
  presetInput,
  templateInput,
} from "./forms";

describe("the client input built from the form", () => {
  it.each([
    // field, typed text, what is sent
    ["name", "  Acme Corp  ", { name: "Acme Corp" }],
    ["nicknames_raw", " Acme ,, ACME Inc,  ,Roadrunner, ", { nicknames: ["Acme", "ACME Inc", "Roadrunner"] }],
    ["nicknames_raw", "", { nicknames: [] }],
    ["nicknames_raw", " , ,", { nicknames: [] }],
    ["weekly_target", "", { weekly_target: 0 }],
    ["weekly_target", "abc", { weekly_target: 0 }],
    ["weekly_target", "12.5", { weekly_target: 12.5 }],
    ["weekly_target", " 7.5h", { weekly_target: 7.5 }],
    ["weekly_target", "-3", { weekly_target: -3 }],
    ["weekly_target", "1e999", { weekly_target: 1 }], // its leading number
    ["weekly_target", "12,5", { weekly_target: 12.5 }],
    ["weekly_target", " 7,5h", { weekly_target: 7.5 }],
    ["weekly_target", "7,", { weekly_target: 7 }],
    ["weekly_target", ",5", { weekly_target: 0.5 }],
    ["weekly_target", "1,2,3", { weekly_target: 1.2 }],
    ["weekly_target", "12h", { weekly_target: 12 }],
    ["weekly_target", "0x10", { weekly_target: 0 }],
    ["weekly_target", "Infinity", { weekly_target: 0 }],
    ["weekly_target", "+20", { weekly_target: 20 }],
    ["weekly_target", "-0", { weekly_target: 0 }],
    ["sf_url", "   ", { sf_url: null }],
    ["sf_url", " https://crm.example/acme ", { sf_url: "https://crm.example/acme" }],
    ["domain_match", "", { domain_match: null }],
    ["domain_match", " @acme.com ", { domain_match: "@acme.com" }],
    ["color", "", { color: null }],
    ["color", "#ec4899", { color: "#ec4899" }],
  ] as const)("%s %j sends %j", (field, typed, sent) => {
    const base = { ...EMPTY_CLIENT_FORM, name: "Acme" };
    const expected = {
      name: "Acme",
      nicknames: [],
      weekly_target: 0,
      sf_url: null,
      domain_match: null,
      color: null,
      ...sent,
    };
    expect(clientInput({ ...base, [field]: typed })).toEqual(expected);
  });

  it("fills the form from a client and sends the same client back", () => {
    const client: Client = {
      id: 4,
      name: "Acme",
      nicknames: ["Acme", "ACME Inc"],
      weekly_target: 12.5,
      sf_url: null,
      domain_match: "acme.com",
      color: null,
    };
    const values = clientFormValues(client);
    expect(values).toEqual({
      name: "Acme",
      nicknames_raw: "Acme, ACME Inc",
      weekly_target: "12.5",
      sf_url: "",
      domain_match: "acme.com",
      color: "",
    });
    const { id: _id, ...input } = client;
    expect(clientInput(values)).toEqual(input);
  });
});

describe("the preset input built from the form", () => {
  it.each([
    ["default_duration", "", { default_duration: 1 }],
    ["default_duration", "0", { default_duration: 1 }],
    ["default_duration", "x", { default_duration: 1 }],
    ["default_duration", "2.5", { default_duration: 2.5 }],
    ["default_duration", "0.25", { default_duration: 0.25 }],
    ["default_duration", "0,25", { default_duration: 0.25 }],
    ["default_duration", "0,0", { default_duration: 1 }],
    ["default_duration", ",5", { default_duration: 0.5 }],
    ["default_duration", "2,", { default_duration: 2 }],
    ["default_duration", "2h", { default_duration: 1 }], // the whole text, unlike a target
    ["default_duration", "0x2", { default_duration: 1 }],
    ["default_duration", "1e1", { default_duration: 1 }],
    ["default_duration", "-0,0", { default_duration: 1 }],
    ["default_note", "  sprint sync  ", { default_note: "  sprint sync  " }],
    ["name", " Standup ", { name: "Standup" }],
  ] as const)("%s %j sends %j", (field, typed, sent) => {
    const base = { ...EMPTY_PRESET_FORM, name: "Standup" };
    expect(presetInput({ ...base, [field]: typed })).toEqual({
      name: "Standup",
      default_duration: 1,
      default_note: "",
      auto_submit: false,
      ...sent,
    });
  });

  it("starts a new preset at one hour and fills an edited one as stored", () => {
    expect(EMPTY_PRESET_FORM).toEqual({ name: "", default_duration: "1", default_note: "", auto_submit: false });
    expect(presetFormValues({ id: 2, name: "Admin", default_duration: 0.25, default_note: null, auto_submit: true }))
      .toEqual({ name: "Admin", default_duration: "0.25", default_note: "", auto_submit: true });
  });
});

describe("the template input", () => {
  it.each([
    [" Documentation update ", " doc ", { content: "Documentation update", shortcode: "doc" }],
    ["Review", "   ", { content: "Review", shortcode: null }],
    ["Review", "/rev", { content: "Review", shortcode: "/rev" }],
  ])("%j with shortcode %j sends %j", (content, shortcode, sent) => {
    expect(templateInput(content, shortcode)).toEqual(sent);
  });
});
