"use client";

import { ExternalLink } from "lucide-react";
import { useId } from "react";
import { GlassCard } from "@/components/GlassCard";
import { api } from "@/lib/api";
import { useAppStore } from "@/lib/store";
import type { Client, ClientInput } from "@/lib/types";
import { getClientColor } from "@/lib/utils";
import { ClientFormModal } from "./ClientFormModal";
import { clientFormValues, clientInput, EMPTY_CLIENT_FORM, type ClientFormValues } from "./forms";
import { ListTab, type RowActions } from "./ListTab";
import { RowButtons, rowMotion } from "./parts";
import { usePendingDelete, useRecordForm, withWeek } from "./useRecordForm";

function ClientRow({ client, index, onEdit, onDelete }: { client: Client; index: number } & RowActions) {
  const details = [
    client.nicknames.length > 0 ? `aka ${client.nicknames.join(", ")}` : null,
    client.weekly_target > 0 ? `${client.weekly_target}h/wk` : null,
    client.domain_match ? `@${client.domain_match}` : null,
  ].filter((d): d is string => d !== null);
  const nameId = useId();

  return (
    <GlassCard data-testid="client-row" className="flex items-center gap-3 px-4 py-3" {...rowMotion(index, 8, 0.04)}>
      <span
        data-testid="client-dot"
        className="h-3 w-3 shrink-0 rounded-full"
        style={{ backgroundColor: client.color || getClientColor(client.id) }}
      />
      <div className="min-w-0 flex-1">
        <p id={nameId} className="truncate text-sm font-semibold text-text-primary" title={client.name}>
          {client.name}
        </p>
        {details.length > 0 && (
          <p className="flex flex-wrap gap-x-3 text-xs text-text-muted">
            {details.map((d) => (
              <span key={d} title={d} className="max-w-full truncate">
                {d}
              </span>
            ))}
          </p>
        )}
      </div>
      {client.sf_url && (
        <a
          href={client.sf_url}
          target="_blank"
          rel="noopener noreferrer"
          title="Open Salesforce"
          aria-label="Open Salesforce"
          className="shrink-0 text-text-muted transition-colors hover:text-indigo"
        >
          <ExternalLink size={14} />
        </a>
      )}
      <RowButtons onEdit={onEdit} onDelete={onDelete} describedBy={nameId} />
    </GlassCard>
  );
}

/** Whether the calendar's matches may change: they read the clients' names, nicknames and domains. */
function matchingChanged(before: Client | null, after: ClientInput): boolean {
  return (
    before === null ||
    before.name !== after.name ||
    before.domain_match !== after.domain_match ||
    before.nicknames.length !== after.nicknames.length ||
    before.nicknames.some((n, i) => n !== after.nicknames[i])
  );
}

export function ClientsTab() {
  const clients = useAppStore((s) => s.clients);
  const reloadClients = useAppStore((s) => s.reloadClients);
  const loadOutlookSuggestions = useAppStore((s) => s.loadOutlookSuggestions);
  // The calendar's suggestions can hold the host for many seconds: read again, in the background, only
  // when their matches may change.
  const reload = (rematch: boolean) => {
    if (rematch) void loadOutlookSuggestions();
    return withWeek(reloadClients);
  };
  const form = useRecordForm<Client, ClientFormValues>({
    empty: EMPTY_CLIENT_FORM,
    valuesOf: clientFormValues,
    canSave: (v) => v.name.trim() !== "",
    write: (editing, v) => (editing ? api.updateClient(editing.id, clientInput(v)) : api.createClient(clientInput(v))),
    reload: (editing, v) => reload(matchingChanged(editing, clientInput(v))),
  });
  const deletion = usePendingDelete(api.deleteClient, () => reload(true));

  return (
    <ListTab
      head={{ title: "Clients", action: "Add Client", tone: "teal" }}
      records={clients}
      empty="No clients yet — add one above"
      onAdd={form.openNew}
      onEdit={form.openEdit}
      deletion={deletion}
      question={(name) => `Delete client "${name}"? All their logs will remain.`}
      row={(c, i, actions) => <ClientRow key={c.id} client={c} index={i} {...actions} />}
    >
      <ClientFormModal form={form} />
    </ListTab>
  );
}
