// The page's own field class, added while the Settings page is shown.
export const FIELD_CSS = `
.input {
  color: #f8fafc;
  background: #ffffff0a;
  border: 1px solid #1e293b;
  border-radius: 10px;
  outline: none;
  width: 100%;
  padding: 8px 12px;
  font-size: 13px;
  transition: border-color 0.15s;
}
.input::placeholder {
  color: #475569;
}
.input:focus {
  border-color: #2dd4bf;
}
.input[aria-invalid="true"] {
  border-color: #f87171;
}
`;
